// Code actions: the project's own formatter over files or directories of the
// workspace, previewed (the default, which writes nothing) or applied, and
// Go import organisation.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/core/services.h"
#include "devtools/quality/formatter_table.h"
#include "devtools/workspace/project_component.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// Each formatter run gets five minutes.
inline constexpr std::chrono::seconds formatterTimeout{300};

// A component's formatter: the program (a name to resolve, or the path
// already found), its arguments before the files, and the file names a
// directory target gives it; no program when the component's language has
// no formatter here or its formatter is not installed.
struct formatterCommand {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string_view> extensions;
  // How a preview's changes become its patch (see formatterRow).
  formatterPatch patch = formatterPatch::fromDiff;
  std::vector<std::string> listArgs{};
  std::vector<std::string> printArgs{};
};

// The formatter table's row for the component's language and the action,
// with the arguments of a dry run or of a run that writes.
formatterCommand formatterFor(const loadedState& state, const projectComponent& component, const std::string& action,
                              bool dryRun);

// The code action result map {"action", "dry_run", "results"}: one entry
// per formatted component in workspace order, null when none. A component's
// formatter is handed files only (see formatterFiles), in as many runs as
// their argument lists need, merged into the one entry; a component whose
// targets hold no file for it gets an entry whose error says so, and
// nothing runs. A preview's entry also holds "patch": the changes it shows
// as one unified diff that git apply takes in the workspace root ("" when
// there are none), or "patch_error" when the patch could not be had whole
// (previewPatch). Fails before running anything on bad targets, and with
// "formatter is unavailable for %s" when a component's formatter cannot be
// resolved (what ran before is dropped).
base::Result<base::Json> applyCodeActionWork(const base::ContextPtr& ctx, const loadedState& state,
                                             const workspaceState& workspace, const std::vector<std::string>& targets,
                                             const std::string& action, bool dryRun);

}  // namespace devtools
