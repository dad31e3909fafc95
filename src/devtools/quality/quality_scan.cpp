#include "devtools/quality/quality_scan.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "devtools/diagnostics/diagnostic_run.h"
#include "devtools/tasks/task_runs.h"

namespace devtools {

base::WithError<std::optional<base::Json>> runQualityScanWork(const base::ContextPtr& ctx, const loadedState& state,
                                                              jobState& job, const workspaceState& workspace,
                                                              bool includeTests) {
  base::Json result = base::Json::object();
  base::WithError<std::optional<base::Json>> diagnostics =
      runDiagnosticsWork(ctx, state, &job, workspace, {}, {"all"});
  result["diagnostics"] = diagnostics.value ? std::move(*diagnostics.value) : base::Json(nullptr);
  if (diagnostics.error) result["diagnostics_error"] = diagnostics.error.text();
  if (!includeTests) return {std::move(result), diagnostics.error};

  base::Json entries = base::Json::array();
  int64_t failed = 0;
  for (const projectTask& task : selectTestTasks(workspace, "")) {
    // A test task whose program is not installed is left out, not failed.
    const std::string executable = resolveTaskCommand(state, workspace, task);
    if (executable.empty()) continue;
    testTaskRun run = runTestTask(ctx, job, task, executable, task.Args);
    if (run.failed) failed++;
    entries.push_back(std::move(run.entry));
  }
  result["tests"] = base::Json::object({{"tasks", entries.empty() ? base::Json(nullptr) : std::move(entries)},
                                        {"failed", static_cast<double>(failed)}});
  // A cancelled scan says so: its tests failed because they were not run.
  if (base::Error cancelled = ctx->err()) return {std::move(result), cancelled};
  if (failed > 0) return {std::move(result), base::errorf("quality gate failed: {} test task(s) failed", failed)};
  return {std::move(result), diagnostics.error};
}

}  // namespace devtools
