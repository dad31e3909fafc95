// One background job in memory: its record (mirrored into the store), result,
// capped log, cancellation and completion signal.
//
// The job's lock guards everything and is never held while persisting,
// calling the cancel function or running work. The manager's lock, when
// both are needed, is taken first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "devtools/core/job_log.h"
#include "devtools/core/store.h"

namespace devtools {

namespace jobStatus {
inline constexpr std::string_view queued = "queued";
inline constexpr std::string_view running = "running";
inline constexpr std::string_view succeeded = "succeeded";
inline constexpr std::string_view failed = "failed";
inline constexpr std::string_view cancelled = "cancelled";
inline constexpr std::string_view interrupted = "interrupted";
}  // namespace jobStatus

// The head line of a log that has been trimmed to its cap.
inline constexpr std::string_view logTruncatedMarker = "[earlier log truncated]\n";

class jobState : public jobLog {
 public:
  // A new queued job with a fresh id; times now; completion signal open.
  static std::shared_ptr<jobState> newJobState(std::shared_ptr<developerStore> store, std::string kind,
                                               std::string workspaceID, int64_t maxLog);
  // A finished view of a stored row (for jobs of an earlier process).
  static std::shared_ptr<jobState> fromRecord(developerJobRecord record, std::optional<base::Json> result);

  std::string id() const;
  std::string kind() const;
  std::string status() const;
  base::Time startedAt() const;
  developerJobRecord record() const;

  void persist();
  void setRunning(std::function<void()> cancel);
  void setPhase(std::string_view phase, std::string_view message);
  void setProgress(int64_t progress, int64_t total, std::string_view message);
  void appendLog(std::string_view text) override;
  // Appends "[hh:mm:ss] " + line + "\n" (local time).
  void logLine(std::string_view line) override;
  template <typename... Args>
  void logf(fmt::format_string<Args...> format, Args&&... args) {
    logLine(fmt::format(format, std::forward<Args>(args)...));
  }

  void finish(std::optional<base::Json> result, const base::Error& err);
  // Requests cancellation of a queued or running job; false otherwise.
  bool cancelJob();

  // The snapshot map; with the log from `logOffset` (clamped) to its end.
  base::Json snapshot(bool withLog, int64_t logOffset) const;

  bool finished() const;
  // Waits until the job finishes (true) or `ctx` ends or `deadline` passes.
  bool waitFinished(const base::ContextPtr& ctx, std::optional<base::Clock::time_point> deadline);

 private:
  jobState() = default;
  std::string logTextLocked() const;
  size_t logSizeLocked() const;

  mutable std::shared_mutex mu_;
  developerJobRecord record_;
  std::optional<base::Json> result_;
  std::function<void()> cancel_;
  std::shared_ptr<developerStore> store_;
  int64_t maxLog_ = 0;
  bool closed_ = false;
  base::Time lastLogPersist_;

  // The log: `logTruncated_` says the marker line heads it; the retained
  // text is logBuf_ from logStart_. Trimming moves logStart_ and compacts
  // only when the dropped prefix is as long as the cap, so each byte is
  // copied a bounded number of times whatever the cap.
  std::string logBuf_;
  size_t logStart_ = 0;
  bool logTruncated_ = false;

  // Completion signal.
  mutable std::mutex doneMu_;
  std::condition_variable doneCv_;
  bool done_ = false;
};

}  // namespace devtools
