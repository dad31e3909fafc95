// What a commit would do, asked of git without committing. "commit
// --dry-run" with the commit's own message gives git's verdict and message:
// exit status 1 and "nothing to commit", "no changes added to commit" or
// "nothing added to commit but untracked files present" when no commit
// would be made, 0 when one would (also a merge whose result changes
// nothing). "diff --cached --name-status" gives what is staged. Both run as
// reads do: no program the repository names runs, and neither goes into a
// submodule's work tree or asks for its summary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/vcs/git_run.h"

namespace devtools {

// One staged change: git's status letter (A, D, M, T, U or X; renames
// and copies are shown as their deletions and additions) and the path.
struct stagedChange {
  std::string Status;
  std::string Path;
  bool operator==(const stagedChange&) const = default;
};

// {"status", "path"}.
void writeJson(base::JsonWriter& w, const stagedChange& change);

// The git arguments of the dry run of a commit planned as `commitArgs`
// ("commit" and its options).
std::vector<std::string> commitCheckArguments(const std::vector<std::string>& commitArgs);

// The git arguments that list the staged changes, NUL-separated.
const std::vector<std::string>& stagedListing();

// The listing's records in order; a status without its path is dropped.
std::vector<stagedChange> parseStagedListing(std::string_view output);

// The commit's plan with "staged" (the staged changes, null when none) and
// "check" ({"args", "exit_code", "stdout", "stderr"}: what the dry run
// said). The error is the dry run's failure, the one the commit itself
// would meet; a failure to read the configuration or to list the staged
// changes whole comes without the plan.
base::WithError<base::Json> previewCommit(const base::ContextPtr& ctx, const vcsCall& call, base::Json plan,
                                          const std::vector<std::string>& commitArgs);

}  // namespace devtools
