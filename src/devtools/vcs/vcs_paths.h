// The "paths" argument of the version control tools as git gets it.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// The "paths" of the tool arguments resolved like every workspace target
// (home expanded, taken from the root when relative, links resolved, inside
// the workspace, repeats dropped) and then made relative to the root again
// ("." for the root itself). Fails with "paths must be an array of strings"
// for anything but a list, and with the target resolution's error for a
// path outside the workspace.
base::Result<std::vector<std::string>> vcsPaths(const workspaceState& workspace, const base::Json& args);

// The same for a list already read from the arguments (its read error, if
// any, is passed on).
base::Result<std::vector<std::string>> vcsPaths(const workspaceState& workspace,
                                                const base::Result<std::vector<std::string>>& requested);

}  // namespace devtools
