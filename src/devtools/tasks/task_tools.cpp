// list_tasks lists the detected tasks; run_task and run_tests run them as
// jobs, returned at once in the background or waited for (a cancelled call
// cancels its job).
#include "devtools/tasks/task_tools.h"

#include <utility>

#include "devtools/core/argument_readers.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/job_outcome.h"
#include "devtools/tasks/task_runs.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

ToolDef listTasksDefinition() {
  return ToolDef{
      .Name = "list_tasks",
      .Description = "列出从项目清单探测出的 test、lint、build、service 和自定义任务。",
      .Parameters = {
          ToolParam{.Name = "component_id", .Type = "string", .Description = "可选 component 过滤"},
          ToolParam{.Name = "kind", .Type = "string", .Description = "可选 test/lint/build/service/task 过滤"},
      },
  };
}

ToolDef runTaskDefinition() {
  return ToolDef{
      .Name = "run_task",
      .Description = "运行一个已探测的参数化任务，不接受任意 shell 字符串。支持后台 Job、日志、取消和超时。",
      .Parameters = {
          ToolParam{.Name = "task_id", .Type = "string", .Description = "list_tasks 返回的稳定任务 ID", .Required = true},
          ToolParam{.Name = "args", .Type = "array", .Description = "追加给任务的参数数组", .Items = textItemsSchema()},
          ToolParam{.Name = "env", .Type = "object", .Description = "追加环境变量，值必须是字符串"},
          ToolParam{.Name = "background", .Type = "boolean", .Description = "后台运行；service 任务默认 true"},
          ToolParam{.Name = "timeout_seconds", .Type = "integer", .Description = "超时秒数", .Default = base::Json(0.0)},
      },
  };
}

ToolDef runTestsDefinition() {
  return ToolDef{
      .Name = "run_tests",
      .Description = "运行一个或多个 component 的测试任务，统一记录结果、日志和 Job。",
      .Parameters = {
          ToolParam{.Name = "component_id", .Type = "string", .Description = "可选 component 过滤"},
          ToolParam{.Name = "filter", .Type = "string", .Description = "可选测试名称过滤，作为框架参数追加"},
          ToolParam{.Name = "coverage",
                    .Type = "boolean",
                    .Description = "请求覆盖率（支持的 Adapter 生效）",
                    .Default = base::Json(false)},
          ToolParam{.Name = "race", .Type = "boolean", .Description = "Go 测试启用 race detector", .Default = base::Json(false)},
          ToolParam{.Name = "background", .Type = "boolean", .Description = "后台执行", .Default = base::Json(false)},
      },
  };
}

struct listTasksArgs {
  std::string componentID;
  std::string kind;
};

listTasksArgs decodeListTasks(const toolArguments& args) { return {args.text("component_id"), args.text("kind")}; }

pluginsdk::ToolOutcome listTasks(const loadedState& state, const listTasksArgs& args) {
  auto workspace = state.currentWorkspace();
  if (!workspace.ok()) return failedCall(workspace.error());
  std::vector<projectTask> kept;
  for (const projectTask& task : (*workspace)->Tasks) {
    if (!args.componentID.empty() && task.ComponentID != args.componentID) continue;
    if (!args.kind.empty() && task.Kind != args.kind) continue;
    kept.push_back(task);
  }
  base::Json result = base::Json::object({{"tasks", recordList(kept)}, {"count", static_cast<double>(kept.size())}});
  return {structuredResult(result), base::Error()};
}

struct runTaskArgs {
  std::string taskID;
  base::Result<std::vector<std::string>> args = std::vector<std::string>{};
  base::Json env;
  // Absent: the task's kind decides (a service runs in the background).
  std::optional<bool> background;
  int64_t timeoutSeconds = 0;
};

runTaskArgs decodeRunTask(const toolArguments& args) {
  runTaskArgs decoded{args.text("task_id"), args.textList("args"), args.object("env"), std::nullopt,
                      args.integer("timeout_seconds")};
  // A value that cannot be read as yes/no keeps the kind's default: read it
  // twice with opposite fallbacks and keep it only when both agree.
  const bool yes = args.flag("background", true);
  if (yes == args.flag("background", false)) decoded.background = yes;
  return decoded;
}

pluginsdk::ToolOutcome runTask(const base::ContextPtr& ctx, std::shared_ptr<const loadedState> state,
                               const runTaskArgs& args) {
  auto workspace = state->currentWorkspace();
  if (!workspace.ok()) return failedCall(workspace.error());
  base::Result<projectTask> task = findTask(**workspace, args.taskID);
  if (!task.ok()) return failedCall(task.error());
  if (!args.args.ok()) return failedCall(args.args.error());
  base::Result<std::map<std::string, std::string>> env = stringMap(args.env);
  if (!env.ok()) return failedCall(env.error());
  const bool background = args.background.value_or(task->Kind == "service");
  const std::chrono::seconds timeout = taskTimeout(*state, args.timeoutSeconds);
  auto jobs = state->currentJobManager();
  if (!jobs.ok()) return failedCall(jobs.error());

  // The job keeps the snapshot it starts with, so its record goes to this
  // load's store even when the application is reloaded meanwhile.
  std::shared_ptr<jobState> job = (*jobs)->start(
      "task", (*workspace)->ID,
      [state, ws = *workspace, task = *task, extraArgs = *args.args, extraEnv = std::move(*env), timeout](
          const base::ContextPtr& runCtx, jobState& running) {
        return runTaskWork(runCtx, *state, running, *ws, task, extraArgs, extraEnv, timeout);
      });
  return jobOutcome(ctx, *job, background);
}

struct runTestsArgs {
  std::string componentID;
  testRunOptions options;
  bool background = false;
};

runTestsArgs decodeRunTests(const toolArguments& args) {
  return {args.text("component_id"),
          testRunOptions{args.text("filter"), args.flag("coverage"), args.flag("race")},
          args.flag("background")};
}

pluginsdk::ToolOutcome runTests(const base::ContextPtr& ctx, std::shared_ptr<const loadedState> state,
                                const runTestsArgs& args) {
  auto workspace = state->currentWorkspace();
  if (!workspace.ok()) return failedCall(workspace.error());
  std::vector<projectTask> selected = selectTestTasks(**workspace, args.componentID);
  if (selected.empty()) return failedCall(base::Error::make("no test tasks were detected for the requested component"));
  auto jobs = state->currentJobManager();
  if (!jobs.ok()) return failedCall(jobs.error());
  std::shared_ptr<jobState> job = (*jobs)->start(
      "tests", (*workspace)->ID,
      [state, ws = *workspace, tasks = std::move(selected), options = args.options](const base::ContextPtr& runCtx,
                                                                                    jobState& running) {
        return runTestsWork(runCtx, *state, running, *ws, tasks, options);
      });
  return jobOutcome(ctx, *job, args.background);
}

}  // namespace

std::vector<toolSpec> taskTools(std::shared_ptr<developerServices> services) {
  return {
      defineTool<listTasksArgs>(listTasksDefinition(), decodeListTasks,
                                [services](const base::ContextPtr&, const listTasksArgs& args) {
                                  return listTasks(*services->snapshot(), args);
                                }),
      defineTool<runTaskArgs>(runTaskDefinition(), decodeRunTask,
                              [services](const base::ContextPtr& ctx, const runTaskArgs& args) {
                                return runTask(ctx, services->snapshot(), args);
                              }),
      defineTool<runTestsArgs>(runTestsDefinition(), decodeRunTests,
                               [services](const base::ContextPtr& ctx, const runTestsArgs& args) {
                                 return runTests(ctx, services->snapshot(), args);
                               }),
  };
}

}  // namespace devtools
