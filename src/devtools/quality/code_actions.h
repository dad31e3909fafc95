// Code actions: the project's own formatter over files or directories of the
// workspace, previewed (the default, which writes nothing) or applied, and
// Go import organisation.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/core/services.h"
#include "devtools/workspace/project_component.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// Formatters get five minutes per component.
inline constexpr std::chrono::seconds formatterTimeout{300};

// A component's formatter run: the program (a name to resolve, or the path
// already found) and its arguments; no program when the component's
// language has no formatter here or its formatter is not installed.
struct formatterCommand {
  std::string program;
  std::vector<std::string> args;
};

// Go: gofmt, or goimports for "organize_imports" (-d or -w); Python: ruff
// format (--check --diff in a dry run); JavaScript and TypeScript: the
// project-local prettier (--check or --write). The targets follow.
formatterCommand formatterFor(const loadedState& state, const projectComponent& component, const std::string& action,
                              bool dryRun, const std::vector<std::string>& targets);

// The code action result map {"action", "dry_run", "results"}: one entry
// per formatted component in workspace order, null when none. Fails before
// running anything on bad targets, and with "formatter is unavailable for
// %s" when a component's formatter cannot be resolved (what ran before is
// dropped).
base::Result<base::Json> applyCodeActionWork(const base::ContextPtr& ctx, const loadedState& state,
                                             const workspaceState& workspace, const std::vector<std::string>& targets,
                                             const std::string& action, bool dryRun);

}  // namespace devtools
