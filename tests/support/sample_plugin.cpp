// Test fixture, not part of the product: a small plug-in built on the
// application SDK that the end-to-end tests of vexlin-host drive as a real
// process over its standard input and output.
//
// Tools:
//   echo           answers its arguments as data and output; "with_config"
//                  adds the load configuration, "with_argv" the process's
//                  arguments
//   fail           fails with "sample failure: <message>"
//   slow           waits "ms" milliseconds (default 60000) or until its call
//                  is cancelled, and says which
//   emit           sends "message" as a perception, routed when
//                  "target_chain_id" is given
//   register_hook  hot-registers a hook ("id", "tool_name", "type")
//   start_job      starts a background job of "steps" steps of "step_ms"
//                  milliseconds that fails at the end when "fail" is true
//   manage_job     "wait" (with "wait_seconds") and "status" for those jobs;
//                  a job started with "no_wait" refuses "wait"
//   exit           ends the process at once with "code" (default 7)
//   call_host      calls host method "method" with "params" and answers
//                  the result, or fails with the host's error
//   storage_get    reads "namespace"/"key" from the host's plug-in storage
//                  and answers {"found", "entry"}
//   stream_llm     streams a completion of "prompt" and answers the joined
//                  content and the number of chunks; "stop_at" fails the
//                  stream at the chunk whose content equals it
// Hook "sample.post_edit" (tool.post_execute on "edit_file") allows, echoing
// the event name and payload in its metadata, and fails when the payload
// says "error": true.
// Loading fails when the configuration says "fail_load": true. With
// "--exit-code N" the process exits with N after serving.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "applicationsdk/application.h"
#include "base/ids.h"
#include "base/log.h"
#include "base/task_group.h"
#include "base/time.h"

namespace {

using pluginsdk::HookDecision;
using pluginsdk::HookDefinition;
using pluginsdk::HookEvent;
using pluginsdk::HookOutcome;
using pluginsdk::ToolDef;
using pluginsdk::ToolOutcome;
using pluginsdk::ToolResult;

ToolResult structured(const base::Json& data) {
  ToolResult r;
  r.Success = true;
  r.Data = data;
  auto text = base::encodeJsonIndent(data);
  if (text.ok()) r.Output = *text;
  return r;
}

double numberArg(const base::Json& args, const char* key, double fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string textArg(const base::Json& args, const char* key, const std::string& fallback) {
  auto it = args.find(key);
  const auto* text = it != args.end() ? it->get_ptr<const base::Json::string_t*>() : nullptr;
  return text != nullptr && !text->empty() ? *text : fallback;
}

bool flagArg(const base::Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Background jobs with the snapshot keys the real job manager uses.
struct SampleJob {
  std::string id;
  std::string status = "running";
  int64_t progress = 0;
  int64_t total = 0;
  std::string error;
  bool noWait = false;
  base::Time started = base::Time::now();
  base::Time updated = started;
  base::Time completed;

  bool final() const { return status != "running"; }

  base::Json snapshot() const {
    base::Json s = {{"job_id", id},
                    {"kind", "sample"},
                    {"workspace_id", ""},
                    {"status", status},
                    {"phase", final() ? "complete" : "running"},
                    {"message", fmt::format("step {} of {}", progress, total)},
                    {"progress", progress},
                    {"total", total},
                    {"started_at", base::formatRFC3339UTC(started)},
                    {"updated_at", base::formatRFC3339UTC(updated)}};
    if (total > 0) s["progress_percent"] = static_cast<double>(progress) * 100 / static_cast<double>(total);
    if (!error.empty()) s["error"] = error;
    if (final()) s["completed_at"] = base::formatRFC3339UTC(completed);
    return s;
  }
};

class SampleApp : public applicationsdk::Application {
 public:
  explicit SampleApp(std::vector<std::string> argv) : Application("sample"), argv_(std::move(argv)) {
    addTool("echo", [this](const base::ContextPtr&, const base::Json& args) { return echo(args); });
    addTool("fail", [](const base::ContextPtr&, const base::Json& args) {
      return ToolOutcome{std::nullopt, base::errorf("sample failure: {}", textArg(args, "message", "requested"))};
    });
    addTool("slow", [](const base::ContextPtr& ctx, const base::Json& args) { return slow(ctx, args); });
    addTool("emit", [this](const base::ContextPtr& ctx, const base::Json& args) { return emit(ctx, args); });
    addTool("register_hook",
            [this](const base::ContextPtr& ctx, const base::Json& args) { return registerHook(ctx, args); });
    addTool("start_job", [this](const base::ContextPtr&, const base::Json& args) { return startJob(args); });
    addTool("manage_job", [this](const base::ContextPtr&, const base::Json& args) { return manageJob(args); });
    addTool("exit", [](const base::ContextPtr&, const base::Json& args) -> ToolOutcome {
      std::_Exit(static_cast<int>(numberArg(args, "code", 7)));
    });
    addTool("call_host", [this](const base::ContextPtr& ctx, const base::Json& args) { return callHost(ctx, args); });
    addTool("storage_get", [this](const base::ContextPtr& ctx, const base::Json& args) { return storageGet(ctx, args); });
    addTool("stream_llm", [this](const base::ContextPtr& ctx, const base::Json& args) { return streamLLM(ctx, args); });

    HookDefinition hook;
    hook.ID = "sample.post_edit";
    hook.Type = "tool.post_execute";
    hook.ToolName = "edit_file";
    AddHook(hook, [](const base::ContextPtr&, const HookEvent& event) -> HookOutcome {
      base::Json payload = event.Payload.value_or(base::Json::object());
      if (flagArg(payload, "error")) return {HookDecision{}, base::Error::make("sample hook failure")};
      HookDecision d;
      d.Decision = "allow";
      d.Reason = "checked by the sample plug-in";
      d.Metadata = base::Json{{"event_name", event.Name}, {"payload", payload}};
      return {d, base::Error()};
    }).ignore();
  }

  ~SampleApp() override { jobTasks_.wait(); }

  base::Error OnLoad(const base::ContextPtr& ctx, const base::Json& config) override {
    if (flagArg(config, "fail_load")) return base::Error::make("sample load refused");
    return Application::OnLoad(ctx, config);  // keeps the configuration
  }

 private:
  void addTool(const std::string& name, pluginsdk::ToolHandler handler) {
    ToolDef def;
    def.Name = name;
    def.Description = "sample tool " + name;
    AddTool(def, std::move(handler)).ignore();
  }

  ToolOutcome echo(const base::Json& args) {
    base::Json data = args;
    if (flagArg(args, "with_config")) data["config"] = Config();
    if (flagArg(args, "with_argv")) data["argv"] = argv_;
    return {structured(data), base::Error()};
  }

  static ToolOutcome slow(const base::ContextPtr& ctx, const base::Json& args) {
    auto ms = static_cast<int64_t>(numberArg(args, "ms", 60000));
    if (ctx->waitFor(std::chrono::milliseconds(ms))) {
      ToolResult r;
      r.Data = base::Json{{"cancelled", true}};
      r.Error = "slow: cancelled: " + ctx->err().text();
      return {r, ctx->err()};
    }
    return {structured({{"slept_ms", ms}}), base::Error()};
  }

  ToolOutcome emit(const base::ContextPtr& ctx, const base::Json& args) {
    base::Json message = args.value("message", base::Json{{"schema", "sample.perception.v1"}, {"text", "hello"}});
    std::string target = textArg(args, "target_chain_id", "");
    base::Error err = target.empty() ? EmitPerception(ctx, message) : RoutePerception(ctx, message, target);
    if (err) return {std::nullopt, base::wrap(err, "emit perception")};
    return {structured({{"emitted", true}}), base::Error()};
  }

  ToolOutcome registerHook(const base::ContextPtr& ctx, const base::Json& args) {
    HookDefinition def;
    def.ID = textArg(args, "id", "sample.hot");
    def.ToolName = textArg(args, "tool_name", "write_file");
    def.Type = textArg(args, "type", "tool.post_execute");
    base::Error err = RegisterHook(ctx, def, [](const base::ContextPtr&, const HookEvent&) -> HookOutcome {
      return {HookDecision{"allow", "hot hook", std::nullopt, std::nullopt}, base::Error()};
    });
    if (err) return {std::nullopt, err};
    return {structured({{"registered", def.ID}}), base::Error()};
  }

  ToolOutcome startJob(const base::Json& args) {
    auto steps = static_cast<int64_t>(numberArg(args, "steps", 3));
    auto stepMs = static_cast<int64_t>(numberArg(args, "step_ms", 20));
    bool fail = flagArg(args, "fail");
    SampleJob job;
    job.id = base::newUUID();
    job.total = steps;
    job.noWait = flagArg(args, "no_wait");
    base::Json snapshot = job.snapshot();
    {
      std::lock_guard lock(jobsMu_);
      jobs_[job.id] = job;
    }
    base::Error refused = jobTasks_.spawn([this, id = job.id, steps, stepMs, fail] {
      for (int64_t i = 0; i < steps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
        std::lock_guard lock(jobsMu_);
        jobs_[id].progress = i + 1;
        jobs_[id].updated = base::Time::now();
      }
      {
        std::lock_guard lock(jobsMu_);
        SampleJob& j = jobs_[id];
        j.status = fail ? "failed" : "succeeded";
        if (fail) j.error = "sample job failed";
        j.completed = j.updated = base::Time::now();
      }
      jobsChanged_.notify_all();
    });
    if (refused) return {std::nullopt, refused};
    return {structured(snapshot), base::Error()};
  }

  ToolOutcome manageJob(const base::Json& args) {
    std::string action = textArg(args, "action", "list");
    std::string id = textArg(args, "job_id", "");
    std::unique_lock lock(jobsMu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return {std::nullopt, base::errorf("job not found: {}", id)};
    if (action == "wait" && !it->second.noWait) {
      auto bound = std::chrono::milliseconds(static_cast<int64_t>(numberArg(args, "wait_seconds", 10) * 1000));
      jobsChanged_.wait_for(lock, bound, [&] { return jobs_[id].final(); });
      return {structured(jobs_[id].snapshot()), base::Error()};
    }
    if (action == "status") return {structured(it->second.snapshot()), base::Error()};
    return {std::nullopt, base::errorf("unsupported job action {}", base::quote(action))};
  }

  ToolOutcome callHost(const base::ContextPtr& ctx, const base::Json& args) {
    auto sdk = hostSDK();
    if (!sdk.ok()) return {std::nullopt, sdk.error()};
    std::string method = textArg(args, "method", "system.ping");
    auto answer = (*sdk)->callHost(ctx, method, args.value("params", base::Json::object()));
    if (answer.error) return {std::nullopt, base::wrap(answer.error, "call host " + method)};
    base::Json result = answer.value && answer.value->Result ? *answer.value->Result : base::Json();
    return {structured({{"result", result}}), base::Error()};
  }

  ToolOutcome storageGet(const base::ContextPtr& ctx, const base::Json& args) {
    auto sdk = hostSDK();
    if (!sdk.ok()) return {std::nullopt, sdk.error()};
    auto lookup = (*sdk)->GetPluginStorage(ctx, textArg(args, "namespace", ""), textArg(args, "key", ""));
    if (!lookup.ok()) return {std::nullopt, base::wrap(lookup.error(), "storage get")};
    base::Json entry;
    if (lookup->Entry) {
      auto generic = pluginsdk::toGeneric(*lookup->Entry);
      if (!generic.ok()) return {std::nullopt, generic.error()};
      entry = *generic;
    }
    return {structured({{"found", lookup->Found}, {"entry", entry}}), base::Error()};
  }

  ToolOutcome streamLLM(const base::ContextPtr& ctx, const base::Json& args) {
    auto sdk = hostSDK();
    if (!sdk.ok()) return {std::nullopt, sdk.error()};
    pluginsdk::LLMCompleteRequest request;
    request.Messages = {pluginsdk::LLMMessage{"user", base::Json(textArg(args, "prompt", ""))}};
    const std::string stopAt = textArg(args, "stop_at", "");
    std::string content;
    int chunks = 0;
    base::Error err = (*sdk)->LLMStream(ctx, request, [&](const base::ContextPtr&, const pluginsdk::LLMStreamChunk& c) {
      chunks++;
      if (!stopAt.empty() && c.Content == stopAt) return base::errorf("stopped at {}", stopAt);
      content += c.Content;
      return base::Error();
    });
    if (err) return {std::nullopt, base::wrap(err, "stream")};
    return {structured({{"content", content}, {"chunks", chunks}}), base::Error()};
  }

  const std::vector<std::string> argv_;
  std::mutex jobsMu_;
  std::condition_variable jobsChanged_;
  std::map<std::string, SampleJob> jobs_;
  base::TaskGroup jobTasks_;  // joined before the jobs go
};

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  std::vector<std::string> args(argv, argv + argc);
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--exit-code") exitCode = std::atoi(args[i + 1].c_str());
  }
  auto app = std::make_shared<SampleApp>(args);
  base::Error err = applicationsdk::ServeStdioWithCapabilities(base::background(), app, {});
  if (err) {
    std::fprintf(stderr, "sample plugin: %s\n", err.text().c_str());
    return 1;
  }
  return exitCode;
}
