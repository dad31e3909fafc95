// One background job in memory: its record (mirrored into the store), result,
// capped log, cancellation and completion signal.
//
// A finished job whose final row is safely stored may give up its detail
// (log and result) to bound the memory of a long-lived manager; it then keeps
// only its summary and reads the detail back from its row when a snapshot
// needs it.
//
// The job's lock guards everything and is never held while persisting,
// calling the cancel function or running work. The manager's lock, when
// both are needed, is taken first. Saves of one job are serialised (in the
// order their copies were taken) by a lock of their own, taken before the
// job's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
#include "devtools/core/answer_budget.h"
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

// The most the log text of one snapshot may cost in an answer; the rest of
// the answer holds the job's summary and result. A longer log is read in
// pieces from a cursor.
inline constexpr size_t snapshotLogBudget = answerBudget / 4;

class jobState : public jobLog {
 public:
  // A new queued job with a fresh id; times now; completion signal open.
  static std::shared_ptr<jobState> newJobState(std::shared_ptr<developerStore> store, std::string kind,
                                               std::string workspaceID, int64_t maxLog);
  // A finished view of a stored row (for jobs of an earlier process); its
  // snapshots decode the stored result.
  static std::shared_ptr<jobState> fromRecord(developerJobRecord record);

  std::string id() const;
  std::string kind() const;
  std::string status() const;
  base::Time startedAt() const;
  developerJobRecord record() const;

  void persist();
  // Moves a queued job to "running" with the cancel function of its run
  // context; false, changing nothing, when cancellation was requested first.
  bool setRunning(std::function<void()> cancel);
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

  // The snapshot map; with the log from `logOffset` (clamped) on, as much
  // of it as fits beside the rest of the snapshot in one answer:
  // "log_cursor" is where the text carried ends (the log's length when it
  // reaches the end) and "log_bytes" the log's length. A result too large
  // for an answer has its longest texts cut to their newest part, or is
  // left out when that is not enough; a result that is not an object is
  // never shown. A job that gave up its detail reads its log and result
  // back from its row; when the row cannot be read, the snapshot shows the
  // summary alone.
  base::Json snapshot(bool withLog, int64_t logOffset) const;
  // The snapshot without log, costing at most `budget` as an element of a
  // list in an answer: a result that does not fit is left out, and a
  // message or error too long to fit then keeps its head.
  base::Json summary(size_t budget) const;

  // Drops the log and result from memory, keeping the summary, when the job
  // has finished and its current state is stored in full; answers whether
  // the detail is gone (now or before). A job whose final save failed, or
  // whose result could not be encoded, keeps its detail.
  bool releaseDetail();
  // False once the detail has been released.
  bool holdsDetail() const;
  // Cuts the job off from its store: nothing of it is saved any more (its
  // in-memory state still changes). For work that outlives the unload which
  // closes the store. A job that already released its detail keeps reading
  // its row.
  void detachStore();

  bool finished() const;
  // Waits until the job finishes (true) or `ctx` ends or `deadline` passes.
  bool waitFinished(const base::ContextPtr& ctx, std::optional<base::Clock::time_point> deadline);

 private:
  jobState() = default;
  // The snapshot without its log, with the result only when its JSON form
  // is at most `resultBytes` long, and the whole log when asked for: what
  // the job's lock must be held for.
  struct snapshotParts {
    base::Json snapshot;
    std::optional<std::string> log;
  };
  snapshotParts takeSnapshot(bool withLog, size_t resultBytes) const;
  std::string logTextLocked() const;
  size_t logSizeLocked() const;

  // Serialises saves, so that an older copy never lands after a newer one.
  std::mutex persistMu_;

  mutable std::shared_mutex mu_;
  developerJobRecord record_;
  std::optional<base::Json> result_;
  std::function<void()> cancel_;
  std::shared_ptr<developerStore> store_;
  int64_t maxLog_ = 0;
  bool closed_ = false;
  base::Time lastLogPersist_;

  // Every change of the record, log or result counts one revision; the last
  // one saved successfully tells whether the row holds the whole job.
  uint64_t revision_ = 1;
  uint64_t savedRevision_ = 0;
  // The log and result were released; the row holds them (the stored result
  // text was not empty when `storedResult_`).
  bool detailReleased_ = false;
  bool storedResult_ = false;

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
