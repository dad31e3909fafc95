// Job manager: the queue of pending jobs and its workers, the release of
// finished jobs' detail, and the job queries.
#include "devtools/core/job_manager.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "devtools/core/setting_keys.h"

namespace devtools {

// The queue of pending jobs, the workers' count and the most recently
// finished jobs. The manager and its workers share it, so that a worker
// still running when the manager is destroyed has what it uses. Its lock is
// never held while calling into a job.
class jobManager::jobQueue : public std::enable_shared_from_this<jobQueue> {
 public:
  explicit jobQueue(int limit) : ctx_(base::withCancel(base::background())), limit_(limit) {}
  ~jobQueue() { ctx_.cancel(); }
  jobQueue(const jobQueue&) = delete;
  jobQueue& operator=(const jobQueue&) = delete;

  // Queues the job and starts a worker when fewer than the limit run; once
  // the queue is closed, finishes the job at once with the cancellation error.
  void submit(std::shared_ptr<jobState> job, jobWork work, jobWorkers& workers) {
    bool queued = false;
    bool startWorker = false;
    {
      std::lock_guard lock(mu_);
      if (!closed_) {
        pending_.push_back({job, std::move(work)});
        queued = true;
        startWorker = running_ < limit_;
        if (startWorker) running_++;
      }
    }
    if (!queued) {
      work = nullptr;
      finishUnrun(job);
      return;
    }
    if (!startWorker) return;
    if (base::Error refused = workers.spawn([self = shared_from_this()] { self->drain(); })) {
      failUnstarted(base::wrap(refused, "start a job worker"));
    }
  }

  // Cancels every run context and finishes every queued job with the
  // cancellation error, without running its work; later jobs are finished
  // the same way by `submit`.
  void close() {
    ctx_.cancel();
    std::deque<pendingJob> dropped;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      dropped.swap(pending_);
    }
    for (auto& next : dropped) {
      next.work = nullptr;
      finishUnrun(next.job);
    }
  }

 private:
  struct pendingJob {
    std::shared_ptr<jobState> job;
    jobWork work;
  };

  // A worker: runs queued jobs one after the other until none is left.
  void drain() {
    for (;;) {
      pendingJob next;
      {
        std::lock_guard lock(mu_);
        if (pending_.empty()) {
          running_--;
          return;
        }
        next = std::move(pending_.front());
        pending_.pop_front();
      }
      run(next);
    }
  }

  void run(pendingJob& next) {
    const std::shared_ptr<jobState>& job = next.job;
    if (ctx_.ctx->done()) {
      next.work = nullptr;
      finishUnrun(job);
      return;
    }
    auto runCtx = base::withCancel(ctx_.ctx);
    // A job cancelled while it was queued never runs.
    if (!job->setRunning(runCtx.cancel)) {
      runCtx.cancel();
      next.work = nullptr;
      finishUnrun(job);
      return;
    }
    base::WithError<std::optional<base::Json>> outcome;
    try {
      outcome = next.work(runCtx.ctx, *job);
    } catch (const std::exception& ex) {
      // A job's work must never take the process down.
      outcome = {std::nullopt, base::errorf("job failed: {}", ex.what())};
    }
    runCtx.cancel();
    // Work ended by the manager's ending was cancelled by it. The shutdown
    // marks its jobs so only after ending their run contexts, and work that
    // returns at once may finish first: it would be taken for a failure.
    if (outcome.error && ctx_.ctx->done()) (void)job->cancelJob();
    // What the work holds goes before anyone learns that the job ended.
    next.work = nullptr;
    job->finish(std::move(outcome.value), outcome.error);
    noteFinished(job);
  }

  // A worker that could not be started: while another runs, the queue
  // waits for it; with none left, the queued jobs fail with the reason.
  void failUnstarted(const base::Error& err) {
    std::deque<pendingJob> dropped;
    {
      std::lock_guard lock(mu_);
      running_--;
      if (running_ == 0) dropped.swap(pending_);
    }
    for (auto& next : dropped) {
      next.work = nullptr;
      next.job->finish(std::nullopt, err);
      noteFinished(next.job);
    }
  }

  void finishUnrun(const std::shared_ptr<jobState>& job) {
    job->finish(std::nullopt, base::canceledError());
    noteFinished(job);
  }

  // Keeps the detail of the most recently finished jobs; the job that falls
  // out of that window releases its own (unless its row is incomplete).
  void noteFinished(const std::shared_ptr<jobState>& job) {
    std::shared_ptr<jobState> oldest;
    {
      std::lock_guard lock(mu_);
      recent_.push_back(job);
      if (recent_.size() > jobsKeptWithDetail) {
        oldest = std::move(recent_.front());
        recent_.pop_front();
      }
    }
    if (oldest) (void)oldest->releaseDetail();
  }

  base::CancelableContext ctx_;  // every run context derives from it
  const int limit_;

  std::mutex mu_;
  std::deque<pendingJob> pending_;                 // guarded by mu_
  int running_ = 0;                                // workers started and not ended; guarded by mu_
  bool closed_ = false;                            // guarded by mu_
  std::deque<std::shared_ptr<jobState>> recent_;  // finished, newest last; guarded by mu_
};

std::shared_ptr<jobManager> jobManager::newJobManager(std::shared_ptr<developerStore> store, int64_t limit,
                                                      std::shared_ptr<jobWorkers> workers) {
  int clamped = static_cast<int>(std::clamp<int64_t>(limit, 1, 16));
  if (!workers) workers = std::make_shared<jobWorkers>();
  return std::shared_ptr<jobManager>(new jobManager(std::move(store), clamped, std::move(workers)));
}

jobManager::jobManager(std::shared_ptr<developerStore> store, int limit, std::shared_ptr<jobWorkers> workers)
    : store_(std::move(store)),
      limit_(limit),
      queue_(std::make_shared<jobQueue>(limit)),
      workers_(std::move(workers)) {}

jobManager::~jobManager() { queue_->close(); }

std::shared_ptr<jobState> jobManager::start(std::string kind, std::string workspaceID, jobWork work) {
  int64_t maxLog = readSetting(store_, settings::maxLogBytes);
  auto job = jobState::newJobState(store_, std::move(kind), std::move(workspaceID), maxLog);
  {
    std::unique_lock lock(mu_);
    jobs_[job->id()] = job;
  }
  job->persist();
  queue_->submit(job, std::move(work), *workers_);
  return job;
}

std::vector<std::shared_ptr<jobState>> jobManager::allJobs() const {
  std::vector<std::shared_ptr<jobState>> all;
  std::shared_lock lock(mu_);
  all.reserve(jobs_.size());
  for (const auto& [id, job] : jobs_) all.push_back(job);
  return all;
}

std::shared_ptr<jobState> jobManager::get(const std::string& id) const {
  std::shared_lock lock(mu_);
  auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : it->second;
}

std::shared_ptr<jobState> jobManager::runningKind(std::string_view kind) const {
  std::vector<std::shared_ptr<jobState>> all = allJobs();
  std::shared_ptr<jobState> newest;
  base::Time newestStart;
  for (const auto& job : all) {
    developerJobRecord r = job->record();
    if (r.Kind != kind || (r.Status != jobStatus::queued && r.Status != jobStatus::running)) continue;
    if (!newest || r.StartedAt > newestStart) {
      newest = job;
      newestStart = r.StartedAt;
    }
  }
  return newest;
}

std::vector<base::Json> jobManager::snapshots(std::string_view kind, int64_t limit) const {
  std::vector<std::shared_ptr<jobState>> all = allJobs();
  std::vector<std::pair<base::Time, std::shared_ptr<jobState>>> chosen;
  for (const auto& job : all) {
    if (!kind.empty() && job->kind() != kind) continue;
    chosen.emplace_back(job->startedAt(), job);
  }
  std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  size_t n = (limit >= 1 && limit <= maxListedJobs) ? static_cast<size_t>(limit) : 50;
  std::vector<base::Json> out;
  for (size_t i = 0; i < chosen.size() && i < n; i++) out.push_back(chosen[i].second->summary(listedSummaryBudget));
  return out;
}

base::Result<base::Json> jobManager::storedSnapshot(const std::string& id, bool withLog, int64_t logOffset) const {
  if (auto job = get(id)) return job->snapshot(withLog, logOffset);
  if (!store_) return base::errorf("job not found: {}", id);
  auto row = store_->jobRecord(id);
  if (!row.ok()) {
    if (row.error().is(base::ErrorKind::notFound)) return base::errorfKind(base::ErrorKind::notFound, "job not found: {}", id);
    return row.error();
  }
  return jobState::fromRecord(std::move(*row))->snapshot(withLog, logOffset);
}

base::Result<base::Json> jobManager::wait(const std::string& id, std::chrono::nanoseconds timeout) const {
  return wait(nullptr, id, timeout);
}

base::Result<base::Json> jobManager::wait(const base::ContextPtr& ctx, const std::string& id,
                                          std::chrono::nanoseconds timeout) const {
  auto job = get(id);
  if (!job) return storedSnapshot(id, true, 0);
  if (timeout.count() > 0) {
    auto bound = std::min<std::chrono::nanoseconds>(timeout, std::chrono::seconds(30));
    const bool finished =
        job->waitFinished(ctx, base::Clock::now() + std::chrono::duration_cast<base::Clock::duration>(bound));
    // A caller that gave up (a CANCEL, the unload) frees its thread at once.
    if (!finished && ctx && ctx->done()) return ctx->err();
  }
  return job->snapshot(true, 0);
}

void jobManager::shutdown() {
  queue_->close();
  std::vector<std::shared_ptr<jobState>> all = allJobs();
  for (const auto& job : all) job->cancelJob();
  // One bound for all of them together.
  auto deadline = base::Clock::now() + std::chrono::seconds(5);
  bool allEnded = true;
  for (const auto& job : all) {
    if (!job->waitFinished(nullptr, deadline)) {
      allEnded = false;
      break;
    }
  }
  if (allEnded) return;
  // The jobs still running end on their own, after the unload has closed
  // the store: none of their later changes may reach it.
  for (const auto& job : all) {
    if (!job->finished()) job->detachStore();
  }
}

base::WithError<base::Json> waitForJobContext(const base::ContextPtr& ctx, jobState& job) {
  if (job.waitFinished(ctx, std::nullopt)) return {job.snapshot(true, 0), base::Error()};
  job.cancelJob();
  return {job.snapshot(true, 0), ctx->err()};
}

}  // namespace devtools
