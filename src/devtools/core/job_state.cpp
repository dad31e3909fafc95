// jobState: status transitions, the capped log, persistence and snapshots.
#include "devtools/core/job_state.h"

#include <algorithm>
#include <ctime>

#include "base/ids.h"

namespace devtools {
namespace {

std::string localClock() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// A list's elements sit two levels deep in an answer: {"jobs": [ ... ]}.
constexpr int listElementDepth = 2;
// What the "log", "log_cursor" and "log_bytes" keys and their numbers cost.
constexpr size_t logKeysCost = 256;

// The snapshot map of a record without its log (its own log and stored
// result text are not looked at): `result` when present, else `resultJSON`
// decoded; only an object, and only when its JSON form is at most
// `resultBytes` long.
base::Json snapshotOf(const developerJobRecord& record, const std::optional<base::Json>& result,
                      std::string_view resultJSON, size_t resultBytes) {
  base::Json snap = base::Json::object();
  snap["job_id"] = record.ID;
  snap["kind"] = record.Kind;
  snap["workspace_id"] = record.WorkspaceID;
  snap["status"] = record.Status;
  snap["phase"] = record.Phase;
  snap["message"] = record.Message;
  snap["progress"] = static_cast<double>(record.Progress);
  snap["total"] = static_cast<double>(record.Total);
  snap["started_at"] = base::formatRFC3339UTC(record.StartedAt);
  snap["updated_at"] = base::formatRFC3339UTC(record.UpdatedAt);
  if (record.Total > 0) {
    snap["progress_percent"] = static_cast<double>(record.Progress) * 100.0 / static_cast<double>(record.Total);
  }
  if (!record.Error.empty()) snap["error"] = record.Error;
  if (record.CompletedAt) snap["completed_at"] = base::formatRFC3339UTC(*record.CompletedAt);
  // An in-memory result has its JSON form in `resultJSON` (empty when it
  // could not be encoded).
  if (resultJSON.size() > resultBytes) return snap;
  if (result) {
    if (result->is_object()) snap["result"] = *result;
  } else if (!resultJSON.empty()) {
    if (auto decoded = base::parseJson(resultJSON); decoded.ok() && decoded->is_object()) {
      snap["result"] = std::move(*decoded);
    }
  }
  return snap;
}

// Fits the snapshot, result included, into what an answer leaves beside a
// log: the result's longest texts are cut, or it is left out when that is
// not enough. Gives what the snapshot then costs.
size_t fitResult(base::Json& snap) {
  constexpr size_t room = answerBudget - snapshotLogBudget;
  const size_t cost = answerCost(snap);
  auto result = snap.find("result");
  if (cost <= room || result == snap.end()) return cost;
  const size_t rest = cost - std::min(cost, answerCost(*result, 1));
  if (rest >= room || !fitTexts(*result, room - rest, 1)) snap.erase(result);
  return answerCost(snap);
}

// Adds the piece of the log from `logOffset` (clamped) that fits beside
// what the snapshot already costs.
void addLogPage(base::Json& snap, size_t cost, std::string_view log, int64_t logOffset) {
  const auto size = static_cast<int64_t>(log.size());
  const auto from = static_cast<size_t>(std::clamp<int64_t>(logOffset, 0, size));
  const std::string_view rest = log.substr(from);
  const size_t used = std::min(answerBudget, cost + logKeysCost);
  const size_t page = headWithin(rest, std::min(snapshotLogBudget, answerBudget - used));
  snap["log"] = std::string(rest.substr(0, page));
  snap["log_cursor"] = static_cast<double>(from + page);
  snap["log_bytes"] = static_cast<double>(size);
}

// Bounds a summary to `budget` as a list element: without its result when
// that is too much, then with the heads of its message and error.
void boundSummary(base::Json& snap, size_t budget) {
  if (answerCost(snap, listElementDepth) <= budget) return;
  snap.erase("result");
  if (answerCost(snap, listElementDepth) <= budget) return;
  std::string message = snap["message"].get<std::string>();
  std::string error = snap.value("error", std::string());
  snap["message"] = "";
  if (snap.contains("error")) snap["error"] = "";
  const size_t fixed = answerCost(snap, listElementDepth);
  const size_t each = (budget - std::min(budget, fixed)) / 2;
  message.resize(headWithin(message, each));
  snap["message"] = std::move(message);
  if (snap.contains("error")) {
    error.resize(headWithin(error, each));
    snap["error"] = std::move(error);
  }
}

}  // namespace

std::shared_ptr<jobState> jobState::newJobState(std::shared_ptr<developerStore> store, std::string kind,
                                                std::string workspaceID, int64_t maxLog) {
  auto job = std::shared_ptr<jobState>(new jobState());
  base::Time now = base::Time::now();
  job->record_.ID = base::newUUID();
  job->record_.Kind = std::move(kind);
  job->record_.WorkspaceID = std::move(workspaceID);
  job->record_.Status = std::string(jobStatus::queued);
  job->record_.Phase = "queued";
  job->record_.StartedAt = now;
  job->record_.UpdatedAt = now;
  job->store_ = std::move(store);
  job->maxLog_ = maxLog;
  return job;
}

std::shared_ptr<jobState> jobState::fromRecord(developerJobRecord record) {
  auto job = std::shared_ptr<jobState>(new jobState());
  job->logBuf_ = std::move(record.Log);
  record.Log.clear();
  job->record_ = std::move(record);
  job->closed_ = true;
  job->done_ = true;
  return job;
}

std::string jobState::id() const {
  std::shared_lock lock(mu_);
  return record_.ID;
}

std::string jobState::kind() const {
  std::shared_lock lock(mu_);
  return record_.Kind;
}

std::string jobState::status() const {
  std::shared_lock lock(mu_);
  return record_.Status;
}

base::Time jobState::startedAt() const {
  std::shared_lock lock(mu_);
  return record_.StartedAt;
}

size_t jobState::logSizeLocked() const {
  return (logTruncated_ ? logTruncatedMarker.size() : 0) + (logBuf_.size() - logStart_);
}

std::string jobState::logTextLocked() const {
  std::string text;
  text.reserve(logSizeLocked());
  if (logTruncated_) text.append(logTruncatedMarker);
  text.append(logBuf_, logStart_, std::string::npos);
  return text;
}

developerJobRecord jobState::record() const {
  std::shared_lock lock(mu_);
  developerJobRecord copy = record_;
  copy.Log = logTextLocked();
  return copy;
}

void jobState::persist() {
  std::lock_guard order(persistMu_);
  std::shared_ptr<developerStore> store;
  developerJobRecord copy;
  uint64_t revision = 0;
  {
    std::shared_lock lock(mu_);
    // A job without detail has nothing to add to its complete row.
    if (!store_ || detailReleased_) return;
    store = store_;
    copy = record_;
    copy.Log = logTextLocked();
    revision = revision_;
  }
  // The in-memory state stays authoritative; a failed write changes nothing
  // but keeps the job from releasing its detail.
  if (store->saveJobRecord(copy)) return;
  std::unique_lock lock(mu_);
  savedRevision_ = revision;
}

bool jobState::setRunning(std::function<void()> cancel) {
  {
    std::unique_lock lock(mu_);
    if (record_.Status == jobStatus::cancelled) return false;
    revision_++;
    record_.Status = std::string(jobStatus::running);
    record_.Phase = "running";
    record_.UpdatedAt = base::Time::now();
    cancel_ = std::move(cancel);
  }
  persist();
  return true;
}

void jobState::setPhase(std::string_view phase, std::string_view message) {
  {
    std::unique_lock lock(mu_);
    revision_++;
    record_.Phase = std::string(phase);
    if (!message.empty()) record_.Message = std::string(message);
    record_.UpdatedAt = base::Time::now();
  }
  persist();
}

void jobState::setProgress(int64_t progress, int64_t total, std::string_view message) {
  {
    std::unique_lock lock(mu_);
    revision_++;
    record_.Progress = progress;
    record_.Total = total;
    if (!message.empty()) record_.Message = std::string(message);
    record_.UpdatedAt = base::Time::now();
  }
  persist();
}

void jobState::appendLog(std::string_view text) {
  if (text.empty()) return;
  bool persistNow = false;
  {
    std::unique_lock lock(mu_);
    logBuf_.append(text);
    if (maxLog_ > 0 && logSizeLocked() > static_cast<size_t>(maxLog_)) {
      auto cap = static_cast<size_t>(maxLog_);
      logStart_ = logBuf_.size() - cap;
      logTruncated_ = true;
      if (logStart_ >= cap) {
        logBuf_.erase(0, logStart_);
        logStart_ = 0;
      }
    }
    revision_++;
    base::Time now = base::Time::now();
    record_.UpdatedAt = now;
    if (now.sub(lastLogPersist_) > std::chrono::nanoseconds(249'999'999)) {
      lastLogPersist_ = now;
      persistNow = true;
    }
  }
  if (persistNow) persist();
}

void jobState::logLine(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 12);
  text.append("[").append(localClock()).append("] ").append(line).append("\n");
  appendLog(text);
}

void jobState::finish(std::optional<base::Json> result, const base::Error& err) {
  {
    std::unique_lock lock(mu_);
    revision_++;
    if (result) {
      auto encoded = base::encodeJson(*result);
      record_.ResultJSON = encoded.ok() ? *encoded : std::string();
    }
    result_ = std::move(result);
    if (err) {
      if (record_.Status == jobStatus::cancelled) {
        record_.Phase = "cancelled";
      } else {
        record_.Status = std::string(jobStatus::failed);
        record_.Phase = "failed";
      }
      record_.Error = err.text();
    } else if (record_.Status != jobStatus::cancelled) {
      record_.Status = std::string(jobStatus::succeeded);
      record_.Phase = "complete";
    }
    base::Time now = base::Time::now();
    record_.CompletedAt = now;
    record_.UpdatedAt = now;
    cancel_ = nullptr;
    closed_ = true;
  }
  // Stored before the waiters wake: an unload that waited for the job
  // closes the store only after the final row is in it.
  persist();
  {
    std::lock_guard lock(doneMu_);
    done_ = true;
  }
  doneCv_.notify_all();
}

bool jobState::cancelJob() {
  std::function<void()> cancel;
  {
    std::unique_lock lock(mu_);
    if (record_.Status != jobStatus::queued && record_.Status != jobStatus::running) return false;
    revision_++;
    record_.Status = std::string(jobStatus::cancelled);
    record_.Phase = "cancelling";
    record_.UpdatedAt = base::Time::now();
    cancel = cancel_;
  }
  if (cancel) cancel();
  persist();
  return true;
}

jobState::snapshotParts jobState::takeSnapshot(bool withLog, size_t resultBytes) const {
  std::shared_ptr<developerStore> store;
  std::string id;
  {
    std::shared_lock lock(mu_);
    if (!detailReleased_) {
      snapshotParts parts{snapshotOf(record_, result_, record_.ResultJSON, resultBytes), std::nullopt};
      if (withLog) parts.log = logTextLocked();
      return parts;
    }
    if (!withLog && !storedResult_) return {snapshotOf(record_, std::nullopt, {}, 0), std::nullopt};
    store = store_;
    id = record_.ID;
  }
  // The detail lives only in the row; the summary in memory stays the
  // authority for everything else.
  std::optional<base::Result<developerJobRecord>> row;
  if (store) row = store->jobRecord(id);
  std::shared_lock lock(mu_);
  if (!row || !row->ok()) {
    std::optional<std::string> noLog;
    if (withLog) noLog.emplace();
    return {snapshotOf(record_, std::nullopt, {}, 0), std::move(noLog)};
  }
  developerJobRecord& stored = **row;
  std::optional<std::string> log;
  if (withLog) log = std::move(stored.Log);
  return {snapshotOf(record_, std::nullopt, stored.ResultJSON, resultBytes), std::move(log)};
}

base::Json jobState::snapshot(bool withLog, int64_t logOffset) const {
  // The budget work is done outside the job's lock.
  snapshotParts parts = takeSnapshot(withLog, std::string::npos);
  const size_t cost = fitResult(parts.snapshot);
  if (parts.log) addLogPage(parts.snapshot, cost, *parts.log, logOffset);
  return std::move(parts.snapshot);
}

base::Json jobState::summary(size_t budget) const {
  // A result whose JSON form alone is longer than the budget is never
  // copied.
  snapshotParts parts = takeSnapshot(false, budget);
  boundSummary(parts.snapshot, budget);
  return std::move(parts.snapshot);
}

bool jobState::releaseDetail() {
  std::lock_guard order(persistMu_);  // no save is under way
  std::string log;
  std::string resultJSON;
  std::optional<base::Json> result;
  {
    std::unique_lock lock(mu_);
    if (detailReleased_) return true;
    if (!closed_ || !store_ || savedRevision_ != revision_) return false;
    if (result_ && record_.ResultJSON.empty()) return false;  // the row could not hold it
    storedResult_ = !record_.ResultJSON.empty();
    log.swap(logBuf_);
    resultJSON.swap(record_.ResultJSON);
    result.swap(result_);
    logStart_ = 0;
    logTruncated_ = false;
    detailReleased_ = true;
  }
  return true;  // the detail is freed here, outside the lock
}

bool jobState::holdsDetail() const {
  std::shared_lock lock(mu_);
  return !detailReleased_;
}

void jobState::detachStore() {
  std::shared_ptr<developerStore> store;
  {
    std::lock_guard order(persistMu_);
    std::unique_lock lock(mu_);
    if (detailReleased_) return;
    store.swap(store_);
  }
}

bool jobState::finished() const {
  std::lock_guard lock(doneMu_);
  return done_;
}

bool jobState::waitFinished(const base::ContextPtr& ctx, std::optional<base::Clock::time_point> deadline) {
  base::DoneRegistration wake;
  if (ctx) {
    wake = ctx->onDone([this] {
      std::lock_guard lock(doneMu_);
      doneCv_.notify_all();
    });
  }
  std::unique_lock lock(doneMu_);
  auto ready = [&] { return done_ || (ctx && ctx->done()); };
  if (deadline) {
    doneCv_.wait_until(lock, *deadline, ready);
  } else {
    doneCv_.wait(lock, ready);
  }
  return done_;
}

}  // namespace devtools
