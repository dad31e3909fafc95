// What every version control call needs before git runs (the open
// workspace, the git executable, the caller's paths), the environments of
// reads and writes, and the one way it runs git.
#pragma once

#include <chrono>
#include <map>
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

using gitEnvironment = std::map<std::string, std::string>;

// The workspace ("no workspace is open; …"), git ("git is unavailable;
// call install_app") and the paths (vcsPaths), checked in that order.
base::Result<vcsCall> startVcsCall(const loadedState& state, const base::Result<std::vector<std::string>>& paths);

// The environment of a read: no program the repository's configuration
// names may run (no monitor, hook, pager, editor, diff driver, filter,
// signature check, credential helper or transport). It costs one
// "git config" run that lists the configured drivers and filters; a listing
// that finds no repository or nothing configured is no obstacle. Fails with
// "list git configuration: …" when the listing was cut short (killed, timed
// out, output over the cap), since names it did not print would go
// unchecked.
base::Result<gitEnvironment> readEnvironment(const base::ContextPtr& ctx, const vcsCall& call);

// The environment of a write: the repository's hooks and filters run as
// git runs them; no monitor, pager or editor does.
const gitEnvironment& writeEnvironment();

// Runs git with `args` in the workspace root, without a job, with the
// runner's default output cap and `env` over the process environment.
base::WithError<commandResult> runGit(const base::ContextPtr& ctx, const vcsCall& call,
                                      const std::vector<std::string>& args, const gitEnvironment& env);

}  // namespace devtools
