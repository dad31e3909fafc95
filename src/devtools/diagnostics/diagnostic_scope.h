// The scope of a diagnostic run: which workspace-relative paths its targets
// cover, so that the history resolves only findings the run looked at.
#pragma once

#include <string>
#include <vector>

#include "devtools/workspace/workspace_state.h"

namespace devtools {

// One entry per target, in order and with repeats: "dir/" for an existing
// directory, "" for the workspace root itself, the relative path for
// anything else (a target that does not exist included). Targets outside the
// root, or whose relative path cannot be computed, are left out. No targets
// give an empty scope, which covers the whole workspace.
std::vector<std::string> diagnosticScope(const workspaceState& workspace,
                                         const std::vector<std::string>& absoluteTargets);

}  // namespace devtools
