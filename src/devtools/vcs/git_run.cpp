// Starting a version control call and running git for it.
#include "devtools/vcs/git_run.h"

#include "base/error.h"
#include "devtools/core/bounded_buffer.h"
#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/vcs/git_config_overrides.h"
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
const gitEnvironment& commonEnvironment() {
  static const gitEnvironment env = {
      {"GIT_TERMINAL_PROMPT", "0"}, {"GIT_PAGER", "cat"},          {"PAGER", "cat"},
      {"GIT_EDITOR", ":"},          {"GIT_SEQUENCE_EDITOR", ":"},  {"GIT_LITERAL_PATHSPECS", "1"},
      {"GIT_OPTIONAL_LOCKS", "0"},
  };
  return env;
}

// A read never needs a transport; an empty list allows none, whatever the
// configuration says. A partial clone would otherwise fetch what it lacks
// through the repository's remote settings (an upload-pack command, an
// "ext::" helper, an ssh command).
gitEnvironment readBaseEnvironment() {
  gitEnvironment env = commonEnvironment();
  env["GIT_ALLOW_PROTOCOL"] = "";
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

base::Result<gitEnvironment> readEnvironment(const base::ContextPtr& ctx, const vcsCall& call) {
  gitEnvironment env = readBaseEnvironment();
  base::WithError<commandResult> listing = runGit(ctx, call, configNamesListing(), env);
  // Exit status 1 is "no repository" or "nothing configured"; a status of
  // git's own is an error the read itself will show. A run that was killed,
  // never started or lost output may have hidden names.
  if (listing.error && (listing.value.ExitCode <= 0 || ctx->done())) {
    return base::wrap(listing.error, "list git configuration");
  }
  if (listing.value.Metadata) {
    return base::errorf("list git configuration: output over {} bytes", defaultMaxOutputBytes);
  }
  addConfigOverrides(env, readOverrides(listing.value.Stdout));
  return env;
}

const gitEnvironment& writeEnvironment() {
  static const gitEnvironment env = [] {
    gitEnvironment out = commonEnvironment();
    addConfigOverrides(out, writeOverrides());
    return out;
  }();
  return env;
}

base::WithError<commandResult> runGit(const base::ContextPtr& ctx, const vcsCall& call,
                                      const std::vector<std::string>& args, const gitEnvironment& env) {
  return runCommand(ctx, nullptr, call.git, args, call.workspace->Root, &env, gitTimeout, 0);
}

}  // namespace devtools
