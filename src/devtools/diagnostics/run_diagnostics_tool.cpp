// The run_diagnostics tool: a diagnostic run as a job, returned at once in
// background mode or waited for (a cancelled call cancels its job).
#include "devtools/core/application.h"
#include "devtools/core/argument_readers.h"

namespace devtools {

pluginsdk::ToolOutcome developerToolsApplication::runDiagnosticsTool(const base::ContextPtr& ctx,
                                                                     const base::Json& args) {
  base::Result<workspaceState> workspace = currentWorkspace();
  if (!workspace.ok()) return {std::nullopt, workspace.error()};
  base::Result<std::vector<std::string>> targets = stringSliceValue(args, "targets");
  if (!targets.ok()) return {std::nullopt, targets.error()};
  base::Result<std::vector<std::string>> checks = stringSliceValue(args, "checks");
  if (!checks.ok()) return {std::nullopt, checks.error()};
  const bool background = boolValue(args, "background", false);
  base::Result<std::shared_ptr<jobManager>> jobs = currentJobManager();
  if (!jobs.ok()) return {std::nullopt, jobs.error()};

  // Targets are resolved inside the job, so a bad one fails the job rather
  // than the call.
  std::shared_ptr<jobState> job = (*jobs)->start(
      "diagnostics", workspace->ID,
      [this, ws = *workspace, targetList = *targets, checkList = *checks](const base::ContextPtr& runCtx,
                                                                          jobState& running) {
        return runDiagnosticsWork(runCtx, &running, ws, targetList, checkList);
      });
  if (background) return {structuredResult(job->snapshot(true, 0)), base::Error()};
  base::WithError<base::Json> waited = waitForJobContext(ctx, *job);
  if (waited.error) return {std::nullopt, waited.error};
  return {structuredResult(waited.value), base::Error()};
}

}  // namespace devtools
