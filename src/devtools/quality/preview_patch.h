// The "patch" of a code action's preview for one component: the changes the
// preview shows as one unified diff whose a/ and b/ names are relative to
// the workspace root, so that git apply takes it there as it is. It comes
// from the diffs the preview prints, or, for a formatter that prints none,
// from the text the formatter prints for each file it would change, read
// against the file.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/core/command_runner.h"
#include "devtools/quality/code_actions.h"

namespace devtools {

class previewPatch {
 public:
  // For the formatter's runs over `files` (absolute paths below the
  // component's root), run in `componentRoot`.
  previewPatch(std::string workspaceRoot, std::string componentRoot, const std::vector<std::string>& files);

  // One preview run of a formatter whose preview prints diffs: its changes
  // join the patch.
  void addDiffOutput(const commandResult& run);

  // For a formatter that prints no diff: the files it names with its list
  // arguments, each diffed against what it prints with its print
  // arguments, join the patch.
  void addPrintedFiles(const base::ContextPtr& ctx, const std::string& executable, const formatterCommand& formatter);

  // "patch" into the component's entry or, when the patch could not be
  // had whole, "patch_error" saying why.
  void addTo(base::Json& entry) const;

 private:
  // The file a formatter names (absolute, or relative to where it ran),
  // when it is one it was handed.
  base::Result<std::string> handedFile(std::string_view name) const;
  base::Result<std::string> relative(const std::string& file) const;
  void append(const std::string& changes);
  void fail(base::Error error);

  std::string workspaceRoot_;
  std::string componentRoot_;
  std::vector<std::string> files_;
  std::set<std::string, std::less<>> handed_;
  std::string patch_;
  base::Error error_;
};

}  // namespace devtools
