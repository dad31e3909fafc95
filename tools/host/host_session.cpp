// Host end of the bus: the handshake answer, the registration and
// perception services, and the bookkeeping of what the plug-in registered.
#include "host/host_session.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/time.h"
#include "host/options.h"

namespace host {
namespace {

// Reads a list of texts from params[key]; absent or null gives an empty list.
base::Result<std::vector<std::string>> stringList(const base::Json& params, std::string_view key) {
  std::vector<std::string> out;
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return out;
  if (!it->is_array()) return base::errorf("\"{}\" must be a list of strings", key);
  for (const auto& item : *it) {
    if (!item.is_string()) return base::errorf("\"{}\" must be a list of strings", key);
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The key field ("name" of a tool, "id" of a hook) of each definition.
base::Result<std::vector<std::string>> definitionKeys(const base::Json& params, std::string_view list,
                                                      std::string_view key) {
  std::vector<std::string> out;
  auto it = params.find(list);
  if (it == params.end() || it->is_null()) return out;
  if (!it->is_array()) return base::errorf("\"{}\" must be a list of objects", list);
  for (const auto& def : *it) {
    auto field = def.is_object() ? def.find(key) : def.end();
    if (!def.is_object() || field == def.end() || !field->is_string()) {
      return base::errorf("every element of \"{}\" needs a string \"{}\"", list, key);
    }
    out.push_back(field->get<std::string>());
  }
  return out;
}

base::Json stringArray(const std::vector<std::string>& items) {
  base::Json out = base::Json::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

void addUnique(std::vector<std::string>& to, const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (!n.empty() && std::find(to.begin(), to.end(), n) == to.end()) to.push_back(n);
  }
}

}  // namespace

HostSession::HostSession(std::shared_ptr<PipeStream> stream, Console& console, bool verbose)
    : stream_(std::move(stream)), console_(console) {
  conn_ = std::make_shared<pluginbus::Conn>("host", stream_,
                                            [this](pluginbus::Envelope env) { onIncoming(std::move(env)); });
  if (verbose) {
    conn_->SetEnvelopeObserver([this](pluginbus::EnvelopeDirection direction, const pluginbus::Envelope& env) {
      auto text = pluginbus::encodeEnvelope(env);
      console_.line(fmt::format("bus {}: {}", direction, text.ok() ? *text : text.error().text()));
    });
  }
}

HostSession::~HostSession() { stop(); }

void HostSession::setPerceptionObserver(std::function<void(const base::Json& params)> observer) {
  perceptionObserver_ = std::move(observer);
}

void HostSession::setCannedAnswers(std::shared_ptr<CannedAnswers> answers) { cannedAnswers_ = std::move(answers); }

void HostSession::start() {
  {
    std::lock_guard lock(mu_);
    reading_ = true;
  }
  reader_ = std::thread([this] {
    conn_->ReadLoop(base::background());
    {
      std::lock_guard lock(mu_);
      readEnded_ = true;
    }
    changed_.notify_all();
  });
}

base::Error HostSession::waitHello(const base::ContextPtr& ctx, std::chrono::nanoseconds bound) {
  // Registered before taking mu_: an ended context runs the callback at once.
  base::DoneRegistration wake = ctx->onDone([this] {
    std::lock_guard lock(mu_);
    changed_.notify_all();
  });
  std::unique_lock lock(mu_);
  auto ready = [&] { return hello_.has_value() || readEnded_ || ctx->done(); };
  if (bound.count() > 0) {
    changed_.wait_for(lock, bound, ready);
  } else {
    changed_.wait(lock, ready);
  }
  if (hello_) return {};
  if (readEnded_) return base::Error::make("plug-in closed the bus before its handshake");
  if (ctx->done()) return ctx->err();
  return base::errorf("no system.hello from the plug-in within {}", base::formatDuration(bound));
}

std::optional<pluginbus::HelloRequest> HostSession::hello() const {
  std::lock_guard lock(mu_);
  return hello_;
}

base::WithError<std::optional<pluginbus::Envelope>> HostSession::call(const base::ContextPtr& ctx,
                                                                      std::string_view method, const base::Json& params,
                                                                      std::chrono::nanoseconds timeout) {
  return conn_->Call(ctx, method, params, timeout);
}

std::string HostSession::callAsync(std::string_view method, const base::Json& params,
                                   pluginbus::AnswerHandler onAnswer) {
  return conn_->CallAsync(method, params, std::move(onAnswer));
}

void HostSession::abandonCall(const std::string& id, const base::Error& why) { conn_->AbandonCall(id, why); }

std::vector<std::string> HostSession::toolNames() const {
  std::lock_guard lock(mu_);
  return tools_;
}

std::vector<std::string> HostSession::hookIDs() const {
  std::lock_guard lock(mu_);
  return hooks_;
}

bool HostSession::waitUnregistered(std::chrono::nanoseconds bound) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, bound, [&] { return (tools_.empty() && hooks_.empty()) || readEnded_; }) &&
         tools_.empty() && hooks_.empty();
}

bool HostSession::readEnded() const {
  std::lock_guard lock(mu_);
  return readEnded_;
}

bool HostSession::waitReadEnded(std::chrono::nanoseconds bound) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, bound, [&] { return readEnded_ || !reading_; });
}

void HostSession::closeInput() { stream_->closeWrite(); }

void HostSession::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  conn_->Close().ignore();
  if (reader_.joinable()) reader_.join();
  tasks_.wait();
}

void HostSession::onIncoming(pluginbus::Envelope env) {
  // Only requests need an answer; our own calls are answered inside Conn,
  // and CANCELs for requests we serve come too late to matter.
  if (env.Kind != pluginbus::kinds::request) return;
  auto request = std::make_shared<const pluginbus::Envelope>(std::move(env));
  if (base::Error refused = tasks_.spawn([this, request] { handleRequest(*request); })) {
    // The plug-in still gets its answer: the reason no thread could serve it.
    conn_->Send(pluginbus::answerFor(*request, base::wrap(refused, "serve plugin request"))).ignore();
  }
}

void HostSession::handleRequest(const pluginbus::Envelope& env) {
  if (answerFromFile(env)) return;
  Served served = serve(env);
  const pluginbus::Envelope answer = pluginbus::answerFor(env, std::move(served.answer));
  // A plug-in that has gone cannot be answered; its end shows elsewhere.
  if (conn_->Send(answer)) return;
  if (served.afterAnswer) served.afterAnswer();
}

bool HostSession::answerFromFile(const pluginbus::Envelope& env) {
  // The bus's own methods are always served here, never from the file.
  static const std::set<std::string, std::less<>> served = {"system.hello",    "tool.register",   "hook.register",
                                                            "tool.unregister", "hook.unregister", "perception.emit",
                                                            "perception.route"};
  if (!cannedAnswers_ || served.contains(env.Method)) return false;
  std::optional<CannedAnswer> canned = cannedAnswers_->next(env.Method);
  if (!canned) return false;
  for (const base::Json& params : canned->events) {
    pluginbus::Envelope event;
    event.JSONRPC = "2.0";
    event.Kind = std::string(pluginbus::kinds::event);
    event.ReplyTo = env.ID;
    event.Params = params;
    if (conn_->Send(event)) return true;  // the plug-in has gone
  }
  pluginbus::Envelope answer;
  answer.JSONRPC = "2.0";
  answer.ID = env.ID;
  if (canned->error) {
    answer.Kind = std::string(pluginbus::kinds::error);
    answer.Error = canned->error;
  } else {
    answer.Kind = std::string(pluginbus::kinds::response);
    answer.Result = canned->result;
  }
  conn_->Send(answer).ignore();
  return true;
}

HostSession::Served HostSession::serve(const pluginbus::Envelope& env) {
  const std::string& method = env.Method;
  base::Json params = env.Params && env.Params->is_object() ? *env.Params : base::Json::object();
  if (env.Params && !env.Params->is_null() && !env.Params->is_object()) {
    return {base::errorf("{}: params must be an object", method), nullptr};
  }
  if (method == "system.hello") return serveHello(params);
  if (method == "tool.register") return {serveRegister(params, true), nullptr};
  if (method == "hook.register") return {serveRegister(params, false), nullptr};
  if (method == "tool.unregister") return serveUnregister(params, true);
  if (method == "hook.unregister") return serveUnregister(params, false);
  if (method == "perception.emit") return {servePerception(params, false), nullptr};
  if (method == "perception.route") return {servePerception(params, true), nullptr};
  return {base::errorf("unknown subject: {}", method), nullptr};
}

HostSession::Served HostSession::serveHello(const base::Json& params) {
  auto req = pluginbus::helloRequestFromJson(params);
  if (!req.ok()) return {base::wrap(req.error(), "system.hello"), nullptr};
  pluginbus::HelloResponse resp;
  resp.ProtocolVersion = 1;
  resp.ServerVersion = fmt::format("vexlin-host/{}", hostVersion);
  resp.ServerTime = base::formatRFC3339UTC(base::Time::now());
  resp.CapsGranted = req->CapsWanted;  // exactly what was asked for
  resp.HeartbeatInterval = 0;
  resp.MaxFrameBytes = 16777216;
  // The handshake counts as done once our answer is on its way, so that
  // nothing we send because of it can overtake it.
  return {pluginbus::toGeneric(resp), [this, hello = std::move(*req)]() mutable {
            {
              std::lock_guard lock(mu_);
              hello_ = std::move(hello);
            }
            changed_.notify_all();
          }};
}

base::Result<base::Json> HostSession::serveRegister(const base::Json& params, bool tools) {
  const std::string_view method = tools ? "tool.register" : "hook.register";
  auto keys = tools ? definitionKeys(params, "tools", "name") : definitionKeys(params, "hooks", "id");
  if (!keys.ok()) return base::wrap(keys.error(), method);
  {
    std::lock_guard lock(mu_);
    addUnique(tools ? tools_ : hooks_, *keys);
  }
  changed_.notify_all();
  console_.document({{"registered", {{tools ? "tools" : "hooks", stringArray(*keys)}}}});
  return base::Json::object();
}

HostSession::Served HostSession::serveUnregister(const base::Json& params, bool tools) {
  const std::string_view method = tools ? "tool.unregister" : "hook.unregister";
  auto names = stringList(params, tools ? "names" : "ids");
  if (!names.ok()) return {base::wrap(names.error(), method), nullptr};
  console_.document({{"unregistered", {{tools ? "tools" : "hooks", stringArray(*names)}}}});
  // Forgotten once answered: the host closes the plug-in's input when
  // nothing is left, and the plug-in's call must not fail because of that.
  return {base::Json::object(), [this, tools, names = std::move(*names)] {
            {
              std::lock_guard lock(mu_);
              std::vector<std::string>& from = tools ? tools_ : hooks_;
              if (names.empty() && !tools) {
                from.clear();  // an empty list of hook ids means all of them
              } else {
                std::erase_if(from, [&](const std::string& s) {
                  return std::find(names.begin(), names.end(), s) != names.end();
                });
              }
            }
            changed_.notify_all();
          }};
}

base::Result<base::Json> HostSession::servePerception(const base::Json& params, bool routed) {
  base::Json doc = base::Json::object();
  auto message = params.find("message");
  doc["perception"] = message != params.end() ? *message : base::Json();
  if (routed) {
    auto target = params.find("target_chain_id");
    if (target != params.end() && !target->is_null() && !target->is_string()) {
      return base::Error::make("perception.route: \"target_chain_id\" must be a string");
    }
    doc["target_chain_id"] = target != params.end() && target->is_string() ? *target : base::Json("");
  }
  console_.document(doc);
  if (perceptionObserver_) perceptionObserver_(params);
  return base::Json::object();
}

}  // namespace host
