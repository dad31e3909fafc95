// Starting a version control call and running git for it.
#include "devtools/vcs/git_run.h"

#include <map>

#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/vcs/vcs_paths.h"
#include "devtools/workspace/open_workspace.h"

namespace devtools {
namespace {

// Environment only, so that the argument lists stay exactly the actions'
// own. Nothing may wait for a person (prompts, editors, pagers), and a path
// the caller gave is a path: without literal pathspecs ":(…)" magic or
// glob characters in it would widen what an action touches. Optional locks
// are skipped so that a status next to a running write action does not
// fight it for the index.
const std::map<std::string, std::string>& gitEnvironment() {
  static const std::map<std::string, std::string> env = {
      {"GIT_TERMINAL_PROMPT", "0"}, {"GIT_PAGER", "cat"},        {"PAGER", "cat"},
      {"GIT_EDITOR", ":"},          {"GIT_LITERAL_PATHSPECS", "1"}, {"GIT_OPTIONAL_LOCKS", "0"},
  };
  return env;
}

}  // namespace

base::Result<vcsCall> startVcsCall(const loadedState& state, const base::Result<std::vector<std::string>>& paths) {
  auto workspace = state.currentWorkspace();
  if (!workspace.ok()) return workspace.error();
  const resolvedDependency git = resolveDependency(workspaceDependencies(state), "git");
  if (git.path.empty()) return base::Error::make("git is unavailable; call install_app");
  base::Result<std::vector<std::string>> resolved = vcsPaths(**workspace, paths);
  if (!resolved.ok()) return resolved.error();
  return vcsCall{*workspace, git.path, std::move(*resolved)};
}

base::WithError<commandResult> runGit(const base::ContextPtr& ctx, const vcsCall& call,
                                      const std::vector<std::string>& args) {
  return runCommand(ctx, nullptr, call.git, args, call.workspace->Root, &gitEnvironment(), gitTimeout, 0);
}

}  // namespace devtools
