// The work of a "dependencies" job: the planned commands run one after
// another, each in its component's root, and what each did.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/core/job_state.h"
#include "devtools/core/services.h"
#include "devtools/projectdeps/dependency_plan.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// Installs and audits may take long on a slow registry.
inline constexpr std::chrono::seconds dependencyCommandTimeout{1800};

// Runs every plan in order, also after one failed, each program resolved
// for its component as workspace commands are. The result is {"action",
// "results", "failed", "dry_run": false}; each result holds the plan's
// "component_id", "command" and "args" with the run's "stdout", "stderr",
// "exit_code" and, when it failed, "error", or only "component_id" and
// "error" ("command unavailable: %s") when the program cannot be found. A
// run that exits with its plan's report status and prints a JSON report
// (isJsonReport) answered and did not fail; its record keeps the status.
// With any failure the error is "%d dependency operation(s) failed".
base::WithError<std::optional<base::Json>> runDependencyOperations(const base::ContextPtr& ctx,
                                                                   const loadedState& state, jobState& job,
                                                                   const workspaceState& workspace,
                                                                   const std::string& action,
                                                                   const std::vector<dependencyCommandPlan>& plans);

}  // namespace devtools
