// The checker runners: each runs one program for a component through the
// command runner, in the component's root, with the job (when given)
// receiving the command line and output, and turns what it prints into
// diagnostics. A failure to run comes back with whatever was found.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "devtools/core/job_state.h"
#include "devtools/core/services.h"
#include "devtools/diagnostics/diagnostic.h"
#include "devtools/workspace/project_component.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// What a checker run found, and why it failed to run or finish (a checker
// that exits non-zero because it found problems has not failed). Both may
// be present: a checker cut off at its time limit keeps what it printed.
struct [[nodiscard]] diagnosticsOutcome {
  std::vector<diagnostic> findings;
  base::Error failure;
};

// The executable for a tool name: an explicit path, a catalogued toolchain
// (gofmt beside its go), a project-local node program, or the search path;
// "" when none.
std::string resolveWorkspaceCommand(const loadedState& state, const std::string& name,
                                    const projectComponent& component);

// gofmt -d per file; a file with a difference is one "format" warning. Stops
// at the first file that fails to run.
diagnosticsOutcome runGofmtCheck(const base::ContextPtr& ctx, const loadedState& state, jobState* job,
                                 const workspaceState& workspace, const std::vector<std::string>& files,
                                 const projectComponent& component);
// gofmt -l over the files (one argument list), then the gofmt check above
// on each file it lists. The listing's failure (such as a file gofmt cannot
// parse) always comes back, with the findings of the files it listed.
diagnosticsOutcome runGofmtListing(const base::ContextPtr& ctx, const loadedState& state, jobState* job,
                                   const workspaceState& workspace, const std::vector<std::string>& files,
                                   const projectComponent& component);
// A program resolved by name whose output is read by the generic patterns
// ("%s is not available" when it cannot be found).
diagnosticsOutcome runGenericDiagnosticCommand(const base::ContextPtr& ctx, const loadedState& state, jobState* job,
                                               const workspaceState& workspace, const std::string& source,
                                               const std::string& program, const projectComponent& component,
                                               const std::vector<std::string>& args);
// The same with the executable already found; limited by
// "command_timeout_seconds".
diagnosticsOutcome runGenericDiagnosticCommandPath(const base::ContextPtr& ctx, const loadedState& state,
                                                   jobState* job, const workspaceState& workspace,
                                                   const std::string& source, const std::string& executable,
                                                   const projectComponent& component,
                                                   const std::vector<std::string>& args);
// The JSON reporters.
diagnosticsOutcome runESLint(const base::ContextPtr& ctx, jobState* job, const workspaceState& workspace,
                             const std::string& executable, const projectComponent& component,
                             const std::vector<std::string>& args);
diagnosticsOutcome runRuff(const base::ContextPtr& ctx, jobState* job, const workspaceState& workspace,
                           const std::string& executable, const projectComponent& component,
                           const std::vector<std::string>& args);

}  // namespace devtools
