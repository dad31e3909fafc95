// The scope of a diagnostic run: which workspace-relative paths its targets
// cover and which checkers ran cleanly over which components, so that the
// history resolves only findings the run actually looked for again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devtools/workspace/project_component.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// One entry per target, in order and with repeats: "dir/" for an existing
// directory, "" for the workspace root itself, the relative path for
// anything else (a target that does not exist included). Targets outside the
// root, or whose relative path cannot be computed, are left out. No targets
// give an empty scope, which covers the whole workspace.
std::vector<std::string> diagnosticScope(const workspaceState& workspace,
                                         const std::vector<std::string>& absoluteTargets);

// One checker (by the source of its findings) of a component's run, and
// whether it ran to the end without failing.
struct checkerRun {
  std::string source;
  bool clean = true;
  bool operator==(const checkerRun&) const = default;
};

// The checkers that ran over the components rooted at one directory.
struct componentCheckers {
  std::string root;                 // "" for the workspace root, else "dir/"
  std::vector<std::string> clean;   // sources that ran cleanly here
  std::vector<std::string> failed;  // sources that failed to run or finish here
};

// What a run looked at again. An open finding is in scope when its path is
// covered by `paths` (entries as diagnosticScope gives them; none covers the
// whole workspace) and its source ran cleanly over the path: of the
// components above the path where the source ran, the one with the deepest
// root ran it cleanly. Where no component of the workspace lies above the
// path, the source must have run cleanly somewhere and failed nowhere.
struct diagnosticRunScope {
  std::vector<std::string> paths;
  std::vector<componentCheckers> components;  // one per root, every component of the workspace
};

// The component's root as a scope entry ("" for the workspace root, else
// "dir/"); none when it lies outside the workspace.
std::optional<std::string> componentScopeRoot(const workspaceState& workspace, const projectComponent& component);

// The scope of a run over the targets before any checker ran: the targets'
// paths, and every component of the workspace with no checkers yet.
diagnosticRunScope diagnosticRunScopeFor(const workspaceState& workspace,
                                         const std::vector<std::string>& absoluteTargets);

// Adds the checkers that ran over `component`; a source that failed in any
// of its runs counts as failed.
void addComponentCheckers(diagnosticRunScope& scope, const workspaceState& workspace,
                          const projectComponent& component, const std::vector<checkerRun>& checkers);

// Whether any checker ran cleanly, so that the run has something to record.
bool anyCheckerClean(const diagnosticRunScope& scope);

// Whether the checkers of `source` in this list all ran cleanly (and at
// least one ran): only then are their findings recorded.
bool ranCleanly(const std::vector<checkerRun>& checkers, std::string_view source);

// Whether a workspace-relative path lies under one of the path entries.
bool pathsCover(const std::vector<std::string>& paths, std::string_view path);

// Whether a finding of `source` at `path` lies in the run's scope.
bool scopeCovers(const diagnosticRunScope& scope, std::string_view source, std::string_view path);

}  // namespace devtools
