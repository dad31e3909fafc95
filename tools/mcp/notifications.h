// What the plug-in does on its own, as MCP notifications: its perceptions
// (the outcome of an automatic check after an edit or a watched write)
// become log messages, and a followed job's snapshots become progress.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace mcp {

// The protocol's log levels, least severe first; -1 for an unknown name.
int logSeverity(std::string_view level);

// A log message ("notifications/message" params are {level, logger, data}).
struct LogNotice {
  std::string level;
  base::Json data;
};

// How many of a perception's findings a notice carries.
inline constexpr size_t noticeFindingsLimit = 10;

// The notice for one perception's params ({"message": ..., and
// "target_chain_id" when routed}): level "warning" when the check reported
// errors, else "info"; data {"text", "findings" (the first ones), and the
// summary, counts, event and workspace when the perception has them}.
LogNotice perceptionNotice(const base::Json& perceptionParams);

// Progress of one followed job for one progress token. The protocol wants
// the progress value to grow with every notification, so snapshots that
// would not raise it send nothing; once the job is final, nothing more is
// sent for the token.
class JobProgress {
 public:
  explicit JobProgress(base::Json token) : token_(std::move(token)) {}

  // The "notifications/progress" params for this snapshot, or nothing.
  // With a job total the value is the job's own progress out of it;
  // without one it is 0 while running and 1 of 1 at the end.
  std::optional<base::Json> next(const base::Json& snapshot);

 private:
  base::Json token_;
  double last_ = -1;  // the last value sent; -1 before the first
  bool ended_ = false;
};

}  // namespace mcp
