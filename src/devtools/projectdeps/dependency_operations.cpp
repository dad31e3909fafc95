// Planned dependency commands run through the command runner, attached to
// the job so that their command lines and output reach its log.
#include "devtools/projectdeps/dependency_operations.h"

#include <utility>

#include <fmt/format.h>

#include "devtools/core/command_runner.h"
#include "devtools/diagnostics/checker_runners.h"
#include "devtools/projectdeps/json_report.h"

namespace devtools {
namespace {

// The component a plan was made for, as the workspace knew it at the call.
const projectComponent* plannedComponent(const workspaceState& workspace, const std::string& componentID) {
  for (const projectComponent& component : workspace.Components) {
    if (component.ID == componentID) return &component;
  }
  return nullptr;
}

base::Json unavailableRecord(const dependencyCommandPlan& plan, const std::string& error) {
  return base::Json::object({{"component_id", plan.ComponentID}, {"error", error}});
}

// A run that exited with the plan's report status, its whole JSON report on
// standard output, gave its answer: nothing failed. A run cut short (killed,
// timed out, cancelled, output over the cap) never did.
bool answeredWithReport(const dependencyCommandPlan& plan, const base::WithError<commandResult>& run) {
  return plan.ReportExitCode != 0 && run.value.ExitCode == plan.ReportExitCode && !run.value.Metadata &&
         !run.error.is(base::ErrorKind::deadlineExceeded) && !run.error.is(base::ErrorKind::canceled) &&
         isJsonReport(run.value.Stdout);
}

base::Json operationRecord(const dependencyCommandPlan& plan, const base::WithError<commandResult>& run) {
  base::Json record = base::Json::object({{"component_id", plan.ComponentID},
                                          {"command", plan.Command},
                                          {"args", plan.Args},
                                          {"stdout", run.value.Stdout},
                                          {"stderr", run.value.Stderr},
                                          {"exit_code", static_cast<double>(run.value.ExitCode)}});
  if (run.error) record["error"] = run.error.text();
  return record;
}

}  // namespace

base::WithError<std::optional<base::Json>> runDependencyOperations(const base::ContextPtr& ctx,
                                                                   const loadedState& state, jobState& job,
                                                                   const workspaceState& workspace,
                                                                   const std::string& action,
                                                                   const std::vector<dependencyCommandPlan>& plans) {
  const auto total = static_cast<int64_t>(plans.size());
  job.setProgress(0, total, "Running dependency operations");
  base::Json results = base::Json::array();
  int64_t failed = 0;
  for (size_t i = 0; i < plans.size(); i++) {
    const dependencyCommandPlan& plan = plans[i];
    const projectComponent* component = plannedComponent(workspace, plan.ComponentID);
    if (component == nullptr) {
      results.push_back(unavailableRecord(plan, "component not found: " + plan.ComponentID));
      failed++;
      continue;
    }
    const std::string executable = resolveWorkspaceCommand(state, plan.Command, *component);
    if (executable.empty()) {
      results.push_back(unavailableRecord(plan, "command unavailable: " + plan.Command));
      failed++;
      continue;
    }
    base::WithError<commandResult> run =
        runCommand(ctx, &job, executable, plan.Args, component->Root, nullptr, dependencyCommandTimeout, 0);
    if (run.error && answeredWithReport(plan, run)) run.error = base::Error();
    if (run.error) failed++;
    results.push_back(operationRecord(plan, run));
    const auto handled = static_cast<int64_t>(i + 1);
    job.setProgress(handled, total, fmt::format("Completed {} of {} dependency operations", handled, total));
  }
  base::Json result = base::Json::object({{"action", action},
                                          {"results", std::move(results)},
                                          {"failed", static_cast<double>(failed)},
                                          {"dry_run", false}});
  if (failed > 0) return {std::move(result), base::errorf("{} dependency operation(s) failed", failed)};
  return {std::move(result), base::Error()};
}

}  // namespace devtools
