// apply_code_action formats on the call's own task, one component after
// another; run_quality_scan runs the gate as a job, in the background by
// default.
#include "devtools/quality/quality_tools.h"

#include <utility>

#include "devtools/core/argument_readers.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/job_outcome.h"
#include "devtools/quality/code_actions.h"
#include "devtools/quality/quality_scan.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

ToolDef applyCodeActionDefinition() {
  return ToolDef{
      .Name = "apply_code_action",
      .Description = "对目标执行格式化或整理 imports。默认 dry-run，只展示需要的变更。",
      .Parameters = {
          ToolParam{.Name = "action",
                    .Type = "string",
                    .Description = "代码操作",
                    .Required = true,
                    .Enum = {"format", "organize_imports"},
                    .Default = base::Json("")},
          ToolParam{.Name = "targets",
                    .Type = "array",
                    .Description = "workspace 内文件或目录",
                    .Required = true,
                    .Items = base::Json::object({{"type", "string"}})},
          ToolParam{.Name = "dry_run", .Type = "boolean", .Description = "只检查/预览，不写文件", .Default = base::Json(true)},
      },
  };
}

ToolDef runQualityScanDefinition() {
  return ToolDef{
      .Name = "run_quality_scan",
      .Description = "组合运行 diagnostics 和 tests，形成专业应用开发质量门禁报告。",
      .Parameters = {
          ToolParam{.Name = "include_tests", .Type = "boolean", .Description = "同时运行测试", .Default = base::Json(true)},
          ToolParam{.Name = "background", .Type = "boolean", .Description = "后台执行", .Default = base::Json(true)},
      },
  };
}

struct applyCodeActionArgs {
  base::Result<std::vector<std::string>> targets = std::vector<std::string>{};
  std::string action;
  bool dryRun = true;
};

applyCodeActionArgs decodeApplyCodeAction(const toolArguments& args) {
  return {args.textList("targets"), args.text("action"), args.flag("dry_run")};
}

pluginsdk::ToolOutcome applyCodeAction(const base::ContextPtr& ctx, const loadedState& state,
                                       const applyCodeActionArgs& args) {
  auto workspace = state.currentWorkspace();
  if (!workspace.ok()) return failedCall(workspace.error());
  if (!args.targets.ok() || args.targets->empty()) {
    return failedCall(base::Error::make("targets must contain at least one workspace path"));
  }
  base::Result<base::Json> result = applyCodeActionWork(ctx, state, **workspace, *args.targets, args.action, args.dryRun);
  if (!result.ok()) return failedCall(result.error());
  return {structuredResult(*result), base::Error()};
}

struct runQualityScanArgs {
  bool includeTests = true;
  bool background = true;
};

runQualityScanArgs decodeRunQualityScan(const toolArguments& args) {
  return {args.flag("include_tests"), args.flag("background")};
}

pluginsdk::ToolOutcome runQualityScan(const base::ContextPtr& ctx, std::shared_ptr<const loadedState> state,
                                      const runQualityScanArgs& args) {
  auto workspace = state->currentWorkspace();
  if (!workspace.ok()) return failedCall(workspace.error());
  auto jobs = state->currentJobManager();
  if (!jobs.ok()) return failedCall(jobs.error());
  // The job keeps the snapshot it starts with: its findings go to this
  // load's store even when the application is reloaded meanwhile.
  std::shared_ptr<jobState> job = (*jobs)->start(
      "quality_scan", (*workspace)->ID,
      [state, ws = *workspace, includeTests = args.includeTests](const base::ContextPtr& runCtx, jobState& running) {
        return runQualityScanWork(runCtx, *state, running, *ws, includeTests);
      });
  return jobOutcome(ctx, *job, args.background);
}

}  // namespace

std::vector<toolSpec> qualityTools(std::shared_ptr<developerServices> services) {
  return {
      defineTool<applyCodeActionArgs>(applyCodeActionDefinition(), decodeApplyCodeAction,
                                      [services](const base::ContextPtr& ctx, const applyCodeActionArgs& args) {
                                        return applyCodeAction(ctx, *services->snapshot(), args);
                                      }),
      defineTool<runQualityScanArgs>(runQualityScanDefinition(), decodeRunQualityScan,
                                     [services](const base::ContextPtr& ctx, const runQualityScanArgs& args) {
                                       return runQualityScan(ctx, services->snapshot(), args);
                                     }),
  };
}

}  // namespace devtools
