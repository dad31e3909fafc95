// The result record of one diagnostic run and the check words a run takes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/context.h"
#include "devtools/core/job_state.h"
#include "devtools/core/services.h"
#include "devtools/diagnostics/checker_runners.h"
#include "devtools/diagnostics/diagnostic.h"
#include "devtools/diagnostics/diagnostic_scope.h"
#include "devtools/workspace/project_component.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

inline constexpr std::string_view diagnosticSchemaVersion = "devtools.v1";

// The checks a run does when the caller names none ("test" is not among them).
const std::vector<std::string>& defaultDiagnosticChecks();

// The cause of a checker error whose output outgrew the runner's cap: the
// kept part holds only some of the findings.
const base::Error& truncatedCheckerOutput();

// Whether a checker's failure means its findings are incomplete: it was
// killed at its time limit, cancelled, or its output was cut. Such a failure
// always counts, even next to findings, so that checker records nothing.
bool checkerIncomplete(const base::Error& err);

// Whether `check` (or "all") is in the list.
bool checkRequested(const std::vector<std::string>& checks, std::string_view check);

struct diagnosticRunResult {
  std::string SchemaVersion{diagnosticSchemaVersion};
  std::string WorkspaceID{};
  int64_t WorkspaceGeneration = 0;
  std::string Status{"succeeded"};
  std::map<std::string, int64_t> Summary{};  // "errors", "warnings", "info", "total"
  std::vector<diagnostic> Diagnostics{};
  int64_t NewCount = 0;
  int64_t ResolvedCount = 0;
  int64_t DurationMS = 0;
  std::vector<std::string> Targets{};  // left out when empty
  std::vector<std::string> Checks{};
};

// {"schema_version", "workspace_id", "workspace_generation", "status",
// "summary", "diagnostics" (null when empty), "new_count", "resolved_count",
// "duration_ms", "targets"?, "checks"}.
void writeJson(base::JsonWriter& w, const diagnosticRunResult& result);

// "errors" counts severity "error", "warnings" "warning", "info" the rest;
// "total" all of them.
std::map<std::string, int64_t> summarizeDiagnostics(const std::vector<diagnostic>& diagnostics);

// Leaves out the findings one checker repeats of another's
// (withoutOverlappingReports), keeps the first diagnostic of each
// fingerprint, then sorts by path, start line and message.
std::vector<diagnostic> dedupeAndSortDiagnostics(std::vector<diagnostic> diagnostics);

// Checks the targets (all of the workspace when none) with the requested
// checks and records the findings of the checkers that ran cleanly in the
// store of `state` (the load the run started in), unless a target changed
// meanwhile; `job` may be null. The result map may come together with an
// error.
base::WithError<std::optional<base::Json>> runDiagnosticsWork(const base::ContextPtr& ctx, const loadedState& state,
                                                              jobState* job, const workspaceState& workspace,
                                                              const std::vector<std::string>& targets,
                                                              std::vector<std::string> checks);

// What one component's checkers found, and which of them ran.
struct [[nodiscard]] componentDiagnosis {
  std::vector<diagnostic> findings;
  base::Error failure;               // the messages of checkers that failed to run, joined with "; "
  std::vector<checkerRun> checkers;  // one per source that ran, in order, and whether it ran cleanly
};

// One component's checkers.
componentDiagnosis diagnoseComponent(const base::ContextPtr& ctx, const loadedState& state,
                                     jobState* job, const workspaceState& workspace,
                                     const std::vector<std::string>& targets, const projectComponent& component,
                                     const std::vector<std::string>& checks);

}  // namespace devtools
