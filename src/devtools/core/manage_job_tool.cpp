// manage_job: one action per call, results built with structuredResult.
#include "devtools/core/manage_job_tool.h"

#include <algorithm>

#include "base/log.h"
#include "devtools/core/argument_readers.h"

namespace devtools {
namespace {

using pluginsdk::ToolParam;

pluginsdk::ToolDef manageJobDefinition() {
  return pluginsdk::ToolDef{
      .Name = "manage_job",
      .Description = "列出、查看、等待、读取增量日志或取消安装、诊断、测试和任务 Job。",
      .Parameters = {
          ToolParam{.Name = "action",
                    .Type = "string",
                    .Description = "Job 操作",
                    .Enum = {"list", "status", "wait", "logs", "cancel"},
                    .Default = base::Json("list")},
          ToolParam{.Name = "job_id", .Type = "string", .Description = "status/wait/logs/cancel 所需"},
          ToolParam{.Name = "kind", .Type = "string", .Description = "list 时可选类型过滤"},
          ToolParam{.Name = "limit", .Type = "integer", .Description = "list 最大数量", .Default = base::Json(50.0)},
          ToolParam{.Name = "log_cursor",
                    .Type = "integer",
                    .Description = "logs 从该字节位置开始",
                    .Default = base::Json(0.0)},
          ToolParam{.Name = "wait_seconds",
                    .Type = "integer",
                    .Description = "wait 最长等待 30 秒",
                    .Default = base::Json(10.0)},
      },
  };
}

const pluginsdk::ToolDef& definition() {
  static const pluginsdk::ToolDef def = manageJobDefinition();
  return def;
}

struct manageJobArgs {
  std::string action;
  std::string jobID;
  std::string kind;
  int64_t limit = 0;
  int64_t logCursor = 0;
  int64_t waitSeconds = 0;
};

manageJobArgs decodeManageJob(const toolArguments& args) {
  return {args.text("action"),       args.text("job_id"),          args.text("kind"),
          args.integer("limit"), args.integer("log_cursor"), args.integer("wait_seconds")};
}

pluginsdk::ToolOutcome answer(const base::Result<base::Json>& snapshot) {
  if (!snapshot.ok()) return failedCall(snapshot.error());
  return {structuredResult(*snapshot), base::Error()};
}

pluginsdk::ToolOutcome manageJobWith(const base::ContextPtr& ctx, jobManager& jobs, const manageJobArgs& args) {
  const std::string& action = args.action;
  const std::string& id = args.jobID;
  if (action == "list") {
    std::vector<base::Json> snaps = jobs.snapshots(args.kind, args.limit);
    // A list never filled is written as null.
    base::Json list = snaps.empty() ? base::Json(nullptr) : base::Json(snaps);
    return {structuredResult(base::Json::object({{"jobs", std::move(list)}})), base::Error()};
  }
  if (action == "cancel") {
    auto job = jobs.get(id);
    if (!job) return failedCall(base::errorf("running job not found: {}", id));
    job->cancelJob();
    return {structuredResult(job->snapshot(true, 0)), base::Error()};
  }
  if (action == "status" || action == "wait" || action == "logs") {
    if (id.empty()) return failedCall(base::Error::make("job_id is required"));
    if (action == "status") return answer(jobs.storedSnapshot(id, false, 0));
    if (action == "wait") {
      // Saturate before converting: the wait is capped at 30 seconds anyway.
      const int64_t seconds = std::clamp<int64_t>(args.waitSeconds, -1, 3600);
      return answer(jobs.wait(ctx, id, std::chrono::seconds(seconds)));
    }
    return answer(jobs.storedSnapshot(id, true, args.logCursor));
  }
  return failedCall(base::errorf("unsupported job action {}", base::quote(action)));
}

}  // namespace

pluginsdk::ToolOutcome manageJob(const base::ContextPtr& ctx, jobManager& jobs, const base::Json& args) {
  toolArguments reader(definition(), args);
  return manageJobWith(ctx, jobs, decodeManageJob(reader));
}

toolSpec manageJobTool(std::shared_ptr<developerServices> services) {
  return defineTool<manageJobArgs>(manageJobDefinition(), decodeManageJob,
                                   [services](const base::ContextPtr& ctx, const manageJobArgs& args) {
                                     auto jobs = services->snapshot()->currentJobManager();
                                     if (!jobs.ok()) return failedCall(jobs.error());
                                     return manageJobWith(ctx, **jobs, args);
                                   });
}

}  // namespace devtools
