// The job manager: starts long work as background jobs, each on a task of
// its own, admits at most a fixed number at once, and answers the job
// queries of the manage_job tool. It lives from one load to the next unload
// or reload; its map only knows the jobs it started.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "base/task_group.h"
#include "devtools/core/job_state.h"
#include "devtools/core/store.h"

namespace devtools {

// The work of a job: (run context, the job) → (result map or absent, error).
using jobWork = std::function<base::WithError<std::optional<base::Json>>(const base::ContextPtr&, jobState&)>;

class jobManager {
 public:
  // The limit is clamped to 1..16.
  static std::shared_ptr<jobManager> newJobManager(std::shared_ptr<developerStore> store, int64_t limit);
  ~jobManager();
  jobManager(const jobManager&) = delete;
  jobManager& operator=(const jobManager&) = delete;

  int limit() const { return limit_; }

  // Creates, persists and starts the job; returns at once.
  std::shared_ptr<jobState> start(std::string kind, std::string workspaceID, jobWork work);
  std::shared_ptr<jobState> get(const std::string& id) const;
  // The newest queued or running job of the kind, if any.
  std::shared_ptr<jobState> runningKind(std::string_view kind) const;
  // Snapshots without logs, newest first; limit 1..200, anything else 50.
  std::vector<base::Json> snapshots(std::string_view kind, int64_t limit) const;
  // A live snapshot, or the stored one of an earlier process.
  base::Result<base::Json> storedSnapshot(const std::string& id, bool withLog, int64_t logOffset) const;
  // Waits up to the time-out (capped at 30 seconds) and returns the snapshot
  // with the whole log, finished or not.
  base::Result<base::Json> wait(const std::string& id, std::chrono::nanoseconds timeout) const;
  // Cancels everything and waits at most 5 seconds in all for running jobs.
  void shutdown();

 private:
  jobManager(std::shared_ptr<developerStore> store, int limit);
  void runWorker(const std::shared_ptr<jobState>& job, const jobWork& work);
  bool acquireSlot();
  void releaseSlot();

  mutable std::shared_mutex mu_;
  std::shared_ptr<developerStore> store_;
  std::map<std::string, std::shared_ptr<jobState>> jobs_;
  base::CancelableContext ctx_;
  const int limit_;

  std::mutex semMu_;
  std::condition_variable semCv_;
  int freeSlots_;

  base::TaskGroup workers_;  // joined on destruction
};

// Runs a job synchronously for a tool call: waits until it finishes or the
// request context ends; in the latter case cancels the job and returns the
// snapshot together with the context's error.
base::WithError<base::Json> waitForJobContext(const base::ContextPtr& ctx, jobState& job);

}  // namespace devtools
