// The git argument lists of the version control tools. Only the fixed
// arguments of each action and the checked caller values go in: a revision
// or branch name can never be read as an option, and paths always follow
// "--".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace devtools {

inline constexpr int64_t defaultLogLimit = 30;
inline constexpr int64_t maxLogLimit = 500;

// The requested number of log entries when it lies in 1..500, else 30.
int64_t logLimit(int64_t requested);

// A call of inspect_vcs with its paths already made root-relative.
struct inspectRequest {
  std::string action;
  std::vector<std::string> paths;
  std::string revision;  // trimmed; used by diff, log and blame
  int64_t limit = defaultLogLimit;
};

// status, diff, log, branches, conflicts or blame. Fails with "unsupported
// VCS action %q", "blame requires exactly one path" or "a valid revision is
// required" (a revision beginning with "-").
base::Result<std::vector<std::string>> inspectArguments(const inspectRequest& request);

// A call of apply_vcs_action with its paths already made root-relative.
struct actionRequest {
  std::string action;
  std::vector<std::string> paths;  // stage and unstage only
  std::string message;             // trimmed; commit only
  std::string target;              // trimmed; create_branch only
};

// stage, unstage, commit or create_branch, each with its precondition:
// "stage requires at least one path", "unstage requires at least one path",
// "commit message is required", "a valid branch target is required";
// anything else fails with "unsupported VCS action %q".
base::Result<std::vector<std::string>> actionArguments(const actionRequest& request);

}  // namespace devtools
