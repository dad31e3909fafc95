// Job manager: the concurrency limit, the worker tasks and the job queries.
#include "devtools/core/job_manager.h"

#include <algorithm>

namespace devtools {

std::shared_ptr<jobManager> jobManager::newJobManager(std::shared_ptr<developerStore> store, int64_t limit) {
  int clamped = static_cast<int>(std::clamp<int64_t>(limit, 1, 16));
  return std::shared_ptr<jobManager>(new jobManager(std::move(store), clamped));
}

jobManager::jobManager(std::shared_ptr<developerStore> store, int limit)
    : store_(std::move(store)), ctx_(base::withCancel(base::background())), limit_(limit), freeSlots_(limit) {}

jobManager::~jobManager() {
  ctx_.cancel();
  workers_.wait();
}

std::shared_ptr<jobState> jobManager::start(std::string kind, std::string workspaceID, jobWork work) {
  int64_t maxLog = intSetting(store_, "max_log_bytes", 1048576);
  auto job = jobState::newJobState(store_, std::move(kind), std::move(workspaceID), maxLog);
  {
    std::unique_lock lock(mu_);
    jobs_[job->id()] = job;
  }
  job->persist();
  workers_.spawn([this, job, work = std::move(work)] { runWorker(job, work); });
  return job;
}

bool jobManager::acquireSlot() {
  base::DoneRegistration wake = ctx_.ctx->onDone([this] {
    std::lock_guard lock(semMu_);
    semCv_.notify_all();
  });
  std::unique_lock lock(semMu_);
  semCv_.wait(lock, [&] { return freeSlots_ > 0 || ctx_.ctx->done(); });
  if (freeSlots_ > 0 && !ctx_.ctx->done()) {
    freeSlots_--;
    return true;
  }
  return false;
}

void jobManager::releaseSlot() {
  {
    std::lock_guard lock(semMu_);
    freeSlots_++;
  }
  semCv_.notify_one();
}

void jobManager::runWorker(const std::shared_ptr<jobState>& job, const jobWork& work) {
  if (!acquireSlot()) {
    job->finish(std::nullopt, base::canceledError());
    return;
  }
  if (job->status() == jobStatus::cancelled) {
    job->finish(std::nullopt, base::canceledError());
    releaseSlot();
    return;
  }
  auto run = base::withCancel(ctx_.ctx);
  job->setRunning(run.cancel);
  base::WithError<std::optional<base::Json>> outcome;
  try {
    outcome = work(run.ctx, *job);
  } catch (const std::exception& ex) {
    // A job's work must never take the process down.
    outcome = {std::nullopt, base::errorf("job failed: {}", ex.what())};
  }
  run.cancel();
  job->finish(std::move(outcome.value), outcome.error);
  releaseSlot();
}

std::shared_ptr<jobState> jobManager::get(const std::string& id) const {
  std::shared_lock lock(mu_);
  auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : it->second;
}

std::shared_ptr<jobState> jobManager::runningKind(std::string_view kind) const {
  std::vector<std::shared_ptr<jobState>> all;
  {
    std::shared_lock lock(mu_);
    for (const auto& [id, job] : jobs_) all.push_back(job);
  }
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
  std::vector<std::shared_ptr<jobState>> all;
  {
    std::shared_lock lock(mu_);
    for (const auto& [id, job] : jobs_) all.push_back(job);
  }
  std::vector<std::pair<base::Time, std::shared_ptr<jobState>>> chosen;
  for (const auto& job : all) {
    if (!kind.empty() && job->kind() != kind) continue;
    chosen.emplace_back(job->startedAt(), job);
  }
  std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  size_t n = (limit >= 1 && limit <= 200) ? static_cast<size_t>(limit) : 50;
  std::vector<base::Json> out;
  for (size_t i = 0; i < chosen.size() && i < n; i++) out.push_back(chosen[i].second->snapshot(false, 0));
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
  std::optional<base::Json> result;
  if (!row->ResultJSON.empty()) {
    if (auto decoded = base::parseJson(row->ResultJSON); decoded.ok()) result = std::move(*decoded);
  }
  return jobState::fromRecord(std::move(*row), std::move(result))->snapshot(withLog, logOffset);
}

base::Result<base::Json> jobManager::wait(const std::string& id, std::chrono::nanoseconds timeout) const {
  auto job = get(id);
  if (!job) return storedSnapshot(id, true, 0);
  if (timeout.count() > 0) {
    auto bound = std::min<std::chrono::nanoseconds>(timeout, std::chrono::seconds(30));
    job->waitFinished(nullptr, base::Clock::now() + std::chrono::duration_cast<base::Clock::duration>(bound));
  }
  return job->snapshot(true, 0);
}

void jobManager::shutdown() {
  ctx_.cancel();
  std::vector<std::shared_ptr<jobState>> all;
  {
    std::shared_lock lock(mu_);
    for (const auto& [id, job] : jobs_) all.push_back(job);
  }
  for (const auto& job : all) job->cancelJob();
  // One bound for all of them together.
  auto deadline = base::Clock::now() + std::chrono::seconds(5);
  for (const auto& job : all) {
    if (!job->waitFinished(nullptr, deadline)) break;
  }
}

base::WithError<base::Json> waitForJobContext(const base::ContextPtr& ctx, jobState& job) {
  if (job.waitFinished(ctx, std::nullopt)) return {job.snapshot(true, 0), base::Error()};
  job.cancelJob();
  return {job.snapshot(true, 0), ctx->err()};
}

}  // namespace devtools
