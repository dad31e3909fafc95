// The job manager: starts long work as background jobs, admits at most a
// fixed number at once and answers the job queries of the manage_job tool.
// Jobs wait in a first-in, first-out queue without a thread; at most `limit`
// workers run, each taking the next queued job when its job ends. It lives
// from one load to the next unload or reload; its map only knows the jobs it
// started, and of those only the most recently finished keep their log and
// result in memory (the others read them back from their rows).
//
// The workers run on a jobWorkers that may outlive the manager: they hold
// only the manager's shared queue, never the manager itself, so a manager
// can be destroyed after `shutdown` even while work that ignores
// cancellation still runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/core/job_state.h"
#include "devtools/core/job_workers.h"
#include "devtools/core/store.h"

namespace devtools {

// The work of a job: (run context, the job) → (result map or absent, error).
using jobWork = std::function<base::WithError<std::optional<base::Json>>(const base::ContextPtr&, jobState&)>;

// How many of the most recently finished jobs keep their log and result in
// memory; older finished jobs keep only their summary.
inline constexpr size_t jobsKeptWithDetail = 16;

// The most jobs one list may show, and what each of their summaries may
// cost, so that the longest list fits in one answer with room to spare.
inline constexpr int64_t maxListedJobs = 200;
inline constexpr size_t listedSummaryBudget = answerBudget / (maxListedJobs + 1);

class jobManager {
 public:
  // The limit is clamped to 1..16. Workers run on `workers`, which the
  // application shares between its managers; without one the manager makes
  // its own, and its destructor then joins them (whoever drops the last
  // reference to a jobWorkers waits for its tasks).
  static std::shared_ptr<jobManager> newJobManager(std::shared_ptr<developerStore> store, int64_t limit,
                                                   std::shared_ptr<jobWorkers> workers = nullptr);
  // Ends the queue (queued jobs finish with the cancellation error) and
  // cancels the run contexts; waits for no worker running on shared workers.
  ~jobManager();
  jobManager(const jobManager&) = delete;
  jobManager& operator=(const jobManager&) = delete;

  int limit() const { return limit_; }

  // Creates, persists and queues the job; returns at once.
  std::shared_ptr<jobState> start(std::string kind, std::string workspaceID, jobWork work);
  std::shared_ptr<jobState> get(const std::string& id) const;
  // The newest queued or running job of the kind, if any.
  std::shared_ptr<jobState> runningKind(std::string_view kind) const;
  // Summaries (snapshots without logs, each within listedSummaryBudget),
  // newest first; limit 1..maxListedJobs, anything else 50.
  std::vector<base::Json> snapshots(std::string_view kind, int64_t limit) const;
  // A live snapshot, or the stored one of an earlier process.
  base::Result<base::Json> storedSnapshot(const std::string& id, bool withLog, int64_t logOffset) const;
  // Waits up to the time-out (capped at 30 seconds) and returns the snapshot
  // with the whole log, finished or not.
  base::Result<base::Json> wait(const std::string& id, std::chrono::nanoseconds timeout) const;
  // The same for a caller that may give up: when `ctx` ends first, the wait
  // ends with its error and the job goes on.
  base::Result<base::Json> wait(const base::ContextPtr& ctx, const std::string& id,
                                std::chrono::nanoseconds timeout) const;
  // Cancels everything and waits at most 5 seconds in all for running jobs;
  // jobs still running then are cut off from the store.
  void shutdown();

 private:
  class jobQueue;  // shared with the workers
  jobManager(std::shared_ptr<developerStore> store, int limit, std::shared_ptr<jobWorkers> workers);
  std::vector<std::shared_ptr<jobState>> allJobs() const;

  mutable std::shared_mutex mu_;
  std::shared_ptr<developerStore> store_;
  std::map<std::string, std::shared_ptr<jobState>> jobs_;  // guarded by mu_
  const int limit_;
  std::shared_ptr<jobQueue> queue_;
  std::shared_ptr<jobWorkers> workers_;
};

// Runs a job synchronously for a tool call: waits until it finishes or the
// request context ends; in the latter case cancels the job and returns the
// snapshot together with the context's error.
base::WithError<base::Json> waitForJobContext(const base::ContextPtr& ctx, jobState& job);

}  // namespace devtools
