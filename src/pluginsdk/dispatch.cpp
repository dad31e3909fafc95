// Dispatch of what the host sends: requests each on a task of their own with
// a cancellable context, events to subscribers, CANCELs to running requests.
//
// Reading passes from task to task: the task that reads a request with
// nothing more in hand hands the reading role to a new task (an idle thread
// of the group, or a new one) and runs the request itself, so no answer
// waits for a thread to wake up. When more input has already arrived (many
// requests in flight) it keeps reading and gives the request a task instead.
// Everything else is routed on the reading task as it arrives.
#include <atomic>
#include <utility>

#include "pluginsdk/sdk.h"

namespace pluginsdk {
namespace {

std::string_view typeName(const base::Json& v) {
  switch (v.type()) {
    case base::Json::value_t::null: return "null";
    case base::Json::value_t::boolean: return "bool";
    case base::Json::value_t::string: return "string";
    case base::Json::value_t::array: return "array";
    case base::Json::value_t::object: return "object";
    default: return "number";
  }
}

// The params of a request as an object; absent params are an empty object.
const base::Json& emptyObject() {
  static const base::Json empty = base::Json::object();
  return empty;
}

// Params are read in place, never copied: arguments can be large.
base::Result<const base::Json*> paramsObject(const pluginbus::Envelope& env, std::string_view record) {
  if (!env.Params || env.Params->is_null()) return &emptyObject();
  if (!env.Params->is_object()) {
    return base::errorf("json: cannot unmarshal {} into value of type {}", typeName(*env.Params), record);
  }
  return &*env.Params;
}

// A string field of params: missing or null gives empty text.
base::Result<std::string> stringField(const base::Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return base::errorf("json: cannot unmarshal {} into field \"{}\" of type string", typeName(*it), key);
  return it->get<std::string>();
}

// An object field of params: missing or null gives an empty object.
base::Result<const base::Json*> objectField(const base::Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return &emptyObject();
  if (!it->is_object()) {
    return base::errorf("json: cannot unmarshal {} into field \"{}\" of type map[string]any", typeName(*it), key);
  }
  return &*it;
}

bool hasErrorText(const ToolResult& r) { return !r.Error.empty(); }
bool hasErrorText(const SendResult& r) { return r.Error && !r.Error->empty(); }

// Folds what a plug-in returned into the one result the host gets: an error
// makes it a failure (keeping the plug-in's own error text), and returning
// nothing at all is a failure with `nothingText`.
template <typename R>
R settle(base::WithError<std::optional<R>> outcome, const char* nothingText) {
  R result;
  if (outcome.value) result = std::move(*outcome.value);
  if (outcome.error) {
    result.Success = false;
    if (!hasErrorText(result)) result.Error = outcome.error.text();
  } else if (!outcome.value) {
    result.Success = false;
    result.Error = nothingText;
  }
  return result;
}

template <typename Record>
base::Result<base::Json> generic(const Record& record) {
  // Embedded as written, so the record keeps its key order on the wire and
  // is not parsed again only to be encoded once more.
  return base::recordJson(record);
}

}  // namespace

void SDK::readTurn(const std::shared_ptr<const Reading>& reading) {
  for (;;) {
    auto step = reading->conn->ReadOne();
    if (!step.ok()) {
      reading->ended();
      return;
    }
    if (!*step) continue;  // routed already
    pluginbus::Envelope env = std::move(**step);
    // Filed before anything else is read, so a CANCEL that follows at once
    // finds the request.
    base::CancelableContext request = beginRequest(env.ID);
    // Serving waits for every task before it returns, so `this` outlives them.
    if (!reading->conn->HasBufferedInput() && tasks_.spawnNow([this, reading] { readTurn(reading); })) {
      runRequest(env, std::move(request));
      return;
    }
    // More is in hand already (reading goes on here, or every request
    // behind it would wait for a thread to wake up and take over reading),
    // or no thread is free to take over: the request gets a task, which may
    // wait for a thread while reading, and so CANCELs, go on.
    queueRequest(std::move(env), std::move(request));
  }
}

// A request given a task: whoever claims it first, its task or a CANCEL
// that comes while it still waits for a thread, answers it.
struct SDK::QueuedRequest {
  pluginbus::Envelope env;
  base::CancelableContext request;
  std::atomic<bool> claimed{false};
};

void SDK::queueRequest(pluginbus::Envelope env, base::CancelableContext request) {
  auto queued = std::make_shared<QueuedRequest>();
  queued->env = std::move(env);
  queued->request = std::move(request);
  if (tasks_.spawnNow([this, queued] { runRequest(queued->env, std::move(queued->request)); })) return;
  // It waits for a thread. CANCELs are read on this thread, so none can
  // come before the request is filed as waiting.
  {
    std::lock_guard lock(mu_);
    if (auto it = running_.find(queued->env.ID); it != running_.end()) {
      it->second = [this, weak = std::weak_ptr<QueuedRequest>(queued), cancel = queued->request.cancel] {
        cancel();
        auto waiting = weak.lock();
        if (waiting && !waiting->claimed.exchange(true)) answerUnrun(*waiting, base::canceledError());
      };
    }
  }
  base::Error refused = tasks_.spawn([this, queued] {
    if (queued->claimed.exchange(true)) return;
    runRequest(queued->env, std::move(queued->request));
  });
  if (refused && !queued->claimed.exchange(true)) {
    log_.warn("pluginsdk.request_refused", {{"err", refused.text()}});
    answerUnrun(*queued, base::wrap(refused, "run request"));
  }
}

void SDK::answerUnrun(QueuedRequest& queued, const base::Error& err) {
  const pluginbus::Envelope& env = queued.env;
  base::Result<base::Json> result = err;
  if (env.Method == "tool.execute") {
    // A tool's failure is a failed result, as if the tool had returned it.
    ToolResult failed;
    failed.Success = false;
    failed.Error = err.text();
    result = generic(failed);
  }
  if (auto conn = connection()) conn->Send(pluginbus::answerFor(env, std::move(result))).ignore();
  queued.request.cancel();
  std::lock_guard lock(mu_);
  running_.erase(env.ID);
}

void SDK::handleIncoming(pluginbus::Envelope env) {
  if (env.Kind == pluginbus::kinds::request) {
    // Only a request routed by the connection itself comes here (reading
    // takes requests out before routing): it gets a task of its own.
    base::CancelableContext request = beginRequest(env.ID);
    queueRequest(std::move(env), std::move(request));
    return;
  }
  if (env.Kind == pluginbus::kinds::event) {
    handleEvent(env);
    return;
  }
  if (env.Kind == pluginbus::kinds::cancel) {
    std::function<void()> cancel;
    {
      std::lock_guard lock(mu_);
      if (auto it = running_.find(env.ID); it != running_.end()) cancel = it->second;
    }
    if (cancel) cancel();
  }
}

base::CancelableContext SDK::beginRequest(const std::string& id) {
  base::ContextPtr parent = serviceContext();
  auto request = base::withCancel(parent ? parent : base::background());
  std::lock_guard lock(mu_);
  running_[id] = request.cancel;
  return request;
}

void SDK::runRequest(const pluginbus::Envelope& env, base::CancelableContext request) {
  base::Result<base::Json> result = dispatch(request.ctx, env);

  const bool answered = result.ok();
  pluginbus::Envelope answer = pluginbus::answerFor(env, std::move(result));
  if (auto conn = connection()) {
    base::Error sendErr = conn->Send(answer);
    if (sendErr && answered) {
      // An answer that cannot be encoded (or is too large) must still end the
      // host's wait: tell it why instead of leaving the request unanswered.
      conn->Send(pluginbus::answerFor(env, sendErr)).ignore();
    }
  }

  if (env.Method == "lifecycle.unload") shutdown(base::background());

  request.cancel();
  std::lock_guard lock(mu_);
  running_.erase(env.ID);
}

base::Result<base::Json> SDK::dispatch(const base::ContextPtr& ctx, const pluginbus::Envelope& env) {
  const std::string& method = env.Method;
  if (method == "lifecycle.load") return handleLifecycleLoad(ctx, env);
  if (method == "lifecycle.unload") return base::Json::object();
  if (method == "lifecycle.config.get") return base::Json::object({{"config", Config()}});
  if (method == "lifecycle.config.update") return handleConfigUpdate(ctx, env);
  if (method == "tool.execute") return handleToolExecute(ctx, env);
  if (method == "hook.execute") return handleHookExecute(ctx, env);
  if (method == "transmission.send") return handleTransmissionSend(ctx, env);
  return base::errorf("unknown subject: {}", method);
}

base::Result<base::Json> SDK::handleLifecycleLoad(const base::ContextPtr& ctx, const pluginbus::Envelope& env) {
  auto params = paramsObject(env, "struct { Config map[string]any }");
  if (!params.ok()) return params.error();
  auto config = objectField(**params, "config");
  if (!config.ok()) return config.error();
  SetConfig(**config);
  if (base::Error err = plugin_->OnLoad(ctx, **config)) return err;

  base::Json result = base::Json::object();
  if (auto* tools = dynamic_cast<ToolPlugin*>(plugin_.get())) {
    std::vector<ToolDef> defs = tools->GetTools();
    base::Json list = base::Json::array();
    for (const auto& d : defs) {
      auto g = generic(d);
      if (!g.ok()) return g.error();
      list.push_back(std::move(*g));
    }
    result["tools"] = std::move(list);
    if (base::Error err = RegisterTools(ctx, defs)) return err;
  }
  if (auto* hooks = dynamic_cast<HookPlugin*>(plugin_.get())) {
    std::vector<HookDefinition> defs = hooks->GetHooks();
    base::Json list = base::Json::array();
    for (const auto& d : defs) {
      auto g = generic(d);
      if (!g.ok()) return g.error();
      list.push_back(std::move(*g));
    }
    result["hooks"] = std::move(list);
    if (base::Error err = RegisterHooks(ctx, defs)) return err;
  }
  if (auto* pt = dynamic_cast<PTPlugin*>(plugin_.get())) {
    result["platform_name"] = pt->PlatformName();
    startPerception(*pt);
  }
  return result;
}

void SDK::startPerception(PTPlugin& pt) {
  base::ContextPtr ctx = serviceContext();
  if (!ctx) ctx = base::background();
  base::Error refused = tasks_.spawn([this, &pt, ctx] {
    base::Error err = pt.StartPerception(ctx, [this, ctx](const base::Json& message) {
      if (base::Error e = EmitPerception(ctx, message)) log_.warn("pluginsdk.emit_failed", {{"err", e.text()}});
    });
    if (err && !ctx->done()) log_.warn("pluginsdk.perception_failed", {{"err", err.text()}});
  });
  if (refused) log_.warn("pluginsdk.perception_failed", {{"err", refused.text()}});
}

base::Result<base::Json> SDK::handleConfigUpdate(const base::ContextPtr& ctx, const pluginbus::Envelope& env) {
  auto params = paramsObject(env, "struct { NewConfig map[string]any }");
  if (!params.ok()) return params.error();
  auto config = objectField(**params, "new_config");
  if (!config.ok()) return config.error();
  SetConfig(**config);
  base::Error err;
  if (auto* configurable = dynamic_cast<Configurable*>(plugin_.get())) {
    err = configurable->OnConfigUpdate(ctx, **config);
  } else {
    err = plugin_->OnLoad(ctx, **config);
  }
  if (err) return err;
  if (auto* tools = dynamic_cast<ToolPlugin*>(plugin_.get())) {
    if (auto names = registeredToolNames(); !names.empty()) UnregisterTools(ctx, names).ignore();
    if (auto defs = tools->GetTools(); !defs.empty()) {
      if (base::Error e = RegisterTools(ctx, defs)) return e;
    }
  }
  if (auto* hooks = dynamic_cast<HookPlugin*>(plugin_.get())) {
    if (auto ids = registeredHookIDs(); !ids.empty()) UnregisterHooks(ctx, ids).ignore();
    if (auto defs = hooks->GetHooks(); !defs.empty()) {
      if (base::Error e = RegisterHooks(ctx, defs)) return e;
    }
  }
  return base::Json::object({{"accepted", true}});
}

base::Result<base::Json> SDK::handleToolExecute(const base::ContextPtr& ctx, const pluginbus::Envelope& env) {
  auto* tools = dynamic_cast<ToolPlugin*>(plugin_.get());
  if (tools == nullptr) return base::Error::make("plugin does not implement tools");
  auto params = paramsObject(env, "struct { Name string; Args map[string]any }");
  if (!params.ok()) return params.error();
  auto name = stringField(**params, "name");
  if (!name.ok()) return name.error();
  auto args = objectField(**params, "args");
  if (!args.ok()) return args.error();

  return generic(settle(tools->Execute(ctx, *name, **args), "nil tool result"));
}

base::Result<base::Json> SDK::handleHookExecute(const base::ContextPtr& ctx, const pluginbus::Envelope& env) {
  auto* hooks = dynamic_cast<HookPlugin*>(plugin_.get());
  if (hooks == nullptr) return base::Error::make("plugin does not implement hooks");
  auto params = paramsObject(env, "struct { ID string; Event HookEvent }");
  if (!params.ok()) return params.error();
  auto id = stringField(**params, "id");
  if (!id.ok()) return id.error();
  HookEvent event;
  if (auto it = (*params)->find("event"); it != (*params)->end() && !it->is_null()) {
    auto decoded = hookEventFromJson(*it);
    if (!decoded.ok()) return decoded.error();
    event = std::move(*decoded);
  }
  HookOutcome outcome = hooks->ExecuteHook(ctx, *id, event);
  if (outcome.value.Decision.empty()) outcome.value.Decision = "allow";
  if (outcome.error) return outcome.error;
  return generic(outcome.value);
}

base::Result<base::Json> SDK::handleTransmissionSend(const base::ContextPtr& ctx, const pluginbus::Envelope& env) {
  auto* pt = dynamic_cast<PTPlugin*>(plugin_.get());
  if (pt == nullptr) return base::Error::make("plugin does not implement PT send");
  auto params = paramsObject(env, "struct { Target TransmissionTarget; Message UnifiedMessage }");
  if (!params.ok()) return params.error();
  TransmissionTarget target;
  UnifiedMessage message;
  if (auto it = (*params)->find("target"); it != (*params)->end() && !it->is_null()) {
    auto decoded = transmissionTargetFromJson(*it);
    if (!decoded.ok()) return decoded.error();
    target = std::move(*decoded);
  }
  if (auto it = (*params)->find("message"); it != (*params)->end() && !it->is_null()) {
    auto decoded = unifiedMessageFromJson(*it);
    if (!decoded.ok()) return decoded.error();
    message = std::move(*decoded);
  }
  return generic(settle(pt->SendMessage(ctx, target, message), "nil send result"));
}

void SDK::handleEvent(const pluginbus::Envelope& env) {
  if (env.Method != "event.deliver") return;
  std::string subscription;
  RuntimeEvent event;
  base::Error err;
  if (env.Params && !env.Params->is_null()) {
    if (!env.Params->is_object()) {
      err = base::errorf("json: cannot unmarshal {} into value of type eventDeliverParams", typeName(*env.Params));
    } else {
      auto id = stringField(*env.Params, "subscription_id");
      if (!id.ok()) {
        err = id.error();
      } else {
        subscription = *id;
        if (auto it = env.Params->find("event"); it != env.Params->end() && !it->is_null()) {
          auto decoded = runtimeEventFromJson(*it);
          if (decoded.ok()) event = std::move(*decoded);
          else err = decoded.error();
        }
      }
    }
  }
  if (err) {
    log_.warn("pluginsdk.event_decode_failed", {{"err", err.text()}});
    return;
  }
  EventHandler handler;
  {
    std::lock_guard lock(mu_);
    if (auto it = eventHandlers_.find(subscription); it != eventHandlers_.end()) handler = it->second;
  }
  if (!handler) return;
  base::ContextPtr ctx = serviceContext();
  if (!ctx) ctx = base::background();
  if (base::Error refused = tasks_.spawn([handler = std::move(handler), ctx, event = std::move(event)] {
        handler(ctx, event);
      })) {
    log_.warn("pluginsdk.event_dropped", {{"err", refused.text()}});
  }
}

}  // namespace pluginsdk
