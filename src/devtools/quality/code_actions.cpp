#include "devtools/quality/code_actions.h"

#include <utility>

#include "devtools/core/command_runner.h"
#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/diagnostics/checker_runners.h"
#include "devtools/diagnostics/diagnostic_targets.h"
#include "devtools/workspace/open_workspace.h"

namespace devtools {
namespace {

std::vector<std::string> withTargets(std::vector<std::string> args, const std::vector<std::string>& targets) {
  args.insert(args.end(), targets.begin(), targets.end());
  return args;
}

}  // namespace

formatterCommand formatterFor(const loadedState& state, const projectComponent& component, const std::string& action,
                              bool dryRun, const std::vector<std::string>& targets) {
  const std::string& language = component.Language;
  if (language == "go") {
    return {action == "organize_imports" ? "goimports" : "gofmt", withTargets({dryRun ? "-d" : "-w"}, targets)};
  }
  if (language == "python") {
    const resolvedDependency ruff = resolveDependency(workspaceDependencies(state), "ruff");
    if (ruff.path.empty()) return {};
    return {ruff.path, withTargets(dryRun ? std::vector<std::string>{"format", "--check", "--diff"}
                                          : std::vector<std::string>{"format"},
                                   targets)};
  }
  if (language == "javascript" || language == "typescript") {
    std::string prettier = localNodeBinary(component.Root, "prettier");
    if (prettier.empty()) return {};
    return {std::move(prettier), withTargets({dryRun ? "--check" : "--write"}, targets)};
  }
  return {};
}

base::Result<base::Json> applyCodeActionWork(const base::ContextPtr& ctx, const loadedState& state,
                                             const workspaceState& workspace, const std::vector<std::string>& targets,
                                             const std::string& action, bool dryRun) {
  base::Result<std::vector<std::string>> resolved = resolveWorkspaceTargets(workspace, targets);
  if (!resolved.ok()) return resolved.error();
  base::Json results = base::Json::array();
  // Unlike a diagnostic run there is no fall-back to every component:
  // targets in no component format nothing.
  for (const projectComponent& component : workspace.Components) {
    const std::vector<std::string> componentTargets = targetsWithin(component, *resolved);
    if (componentTargets.empty()) continue;
    const formatterCommand formatter = formatterFor(state, component, action, dryRun, componentTargets);
    if (formatter.program.empty()) continue;
    const std::string executable = resolveWorkspaceCommand(state, formatter.program, component);
    if (executable.empty()) return base::errorf("formatter is unavailable for {}", component.Language);
    base::WithError<commandResult> run =
        runCommand(ctx, nullptr, executable, formatter.args, component.Root, nullptr, formatterTimeout, 0);
    base::Json entry = base::Json::object({{"component_id", component.ID},
                                           {"language", component.Language},
                                           {"dry_run", dryRun},
                                           {"stdout", run.value.Stdout},
                                           {"stderr", run.value.Stderr},
                                           {"exit_code", static_cast<double>(run.value.ExitCode)}});
    if (run.error) entry["error"] = run.error.text();
    results.push_back(std::move(entry));
  }
  return base::Json::object({{"action", action},
                             {"dry_run", dryRun},
                             {"results", results.empty() ? base::Json(nullptr) : std::move(results)}});
}

}  // namespace devtools
