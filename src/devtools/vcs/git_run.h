// What every version control call needs before git runs (the open
// workspace, the git executable, the caller's paths) and the one way it
// runs git.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "devtools/core/command_runner.h"
#include "devtools/core/services.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// Every git run gets five minutes.
inline constexpr std::chrono::seconds gitTimeout{300};

struct vcsCall {
  std::shared_ptr<const workspaceState> workspace;
  std::string git;                 // absolute path of the executable
  std::vector<std::string> paths;  // root-relative
};

// The workspace ("no workspace is open; …"), git ("git is unavailable;
// call install_app") and the paths (vcsPaths), checked in that order.
base::Result<vcsCall> startVcsCall(const loadedState& state, const base::Result<std::vector<std::string>>& paths);

// Runs git with `args` in the workspace root, without a job, with the
// runner's default output cap and an environment that keeps git
// non-interactive and reads every pathspec literally.
base::WithError<commandResult> runGit(const base::ContextPtr& ctx, const vcsCall& call,
                                      const std::vector<std::string>& args);

}  // namespace devtools
