// The run_diagnostics tool: a diagnostic run as a job, returned at once in
// background mode or waited for (a cancelled call cancels its job).
#include "devtools/diagnostics/diagnostics_tools.h"

#include "devtools/core/argument_readers.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/job_outcome.h"
#include "devtools/diagnostics/diagnostic_history.h"
#include "devtools/diagnostics/diagnostic_run.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

ToolDef runDiagnosticsDefinition() {
  return ToolDef{
      .Name = "run_diagnostics",
      .Description = "运行格式、语法、类型和 Lint 检查，并返回统一的 1-based 诊断。可同步等待或进入后台 Job。",
      .Parameters = {
          ToolParam{.Name = "targets",
                    .Type = "array",
                    .Description = "相对 workspace 的文件/目录；省略为全部 component",
                    .Items = textItemsSchema()},
          ToolParam{.Name = "checks", .Type = "array", .Description = "format/syntax/type/lint/test/all", .Items = textItemsSchema()},
          ToolParam{.Name = "background",
                    .Type = "boolean",
                    .Description = "后台执行并立即返回 job_id",
                    .Default = base::Json(false)},
      },
  };
}

struct runDiagnosticsArgs {
  base::Result<std::vector<std::string>> targets = std::vector<std::string>{};
  base::Result<std::vector<std::string>> checks = std::vector<std::string>{};
  bool background = false;
};

runDiagnosticsArgs decodeRunDiagnostics(const toolArguments& args) {
  return {args.textList("targets"), args.textList("checks"), args.flag("background")};
}

pluginsdk::ToolOutcome runDiagnosticsTool(const base::ContextPtr& ctx, const loadedState& snapshot,
                                          const runDiagnosticsArgs& args) {
  // The job keeps the snapshot it starts with: its findings go to this
  // load's store even when the application is reloaded meanwhile.
  auto state = std::make_shared<const loadedState>(snapshot);
  auto workspace = state->currentWorkspace();
  if (!workspace.ok()) return {std::nullopt, workspace.error()};
  if (!args.targets.ok()) return {std::nullopt, args.targets.error()};
  if (!args.checks.ok()) return {std::nullopt, args.checks.error()};
  auto jobs = state->currentJobManager();
  if (!jobs.ok()) return {std::nullopt, jobs.error()};

  // Targets are resolved inside the job, so a bad one fails the job rather
  // than the call.
  std::shared_ptr<jobState> job = (*jobs)->start(
      "diagnostics", (*workspace)->ID,
      [state, ws = *workspace, targetList = *args.targets, checkList = *args.checks](const base::ContextPtr& runCtx,
                                                                                     jobState& running) {
        return runDiagnosticsWork(runCtx, *state, &running, *ws, targetList, checkList);
      });
  return jobOutcome(ctx, *job, args.background);
}

}  // namespace

std::vector<toolSpec> diagnosticsTools(std::shared_ptr<developerServices> services) {
  return {
      defineTool<runDiagnosticsArgs>(runDiagnosticsDefinition(), decodeRunDiagnostics,
                                     [services](const base::ContextPtr& ctx, const runDiagnosticsArgs& args) {
                                       return runDiagnosticsTool(ctx, *services->snapshot(), args);
                                     }),
  };
}

base::Result<base::Json> openFindingsSection(const loadedState& state, const workspaceState& workspace) {
  auto store = state.currentStore();
  if (!store.ok()) return store.error();
  auto rows = openDiagnosticRecords(**store, workspace.ID);
  if (!rows.ok()) return rows.error();
  if (rows->empty()) return base::Json(nullptr);  // a list never filled
  base::Json list = base::Json::array();
  for (const auto& row : *rows) {
    auto g = base::recordJson(row);
    list.push_back(g.ok() ? std::move(*g) : base::Json());
  }
  return list;
}

}  // namespace devtools
