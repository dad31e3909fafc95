// Debounced automatic checks: one pending timer per file, a job per check,
// and "superseded" when the file changed while it was checked.
#include <algorithm>
#include <chrono>

#include "base/log.h"
#include "base/paths.h"
#include "devtools/automation/edit_automation.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/setting_keys.h"
#include "devtools/diagnostics/diagnostic_run.h"
#include "devtools/diagnostics/diagnostic_targets.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {
namespace {

const std::vector<std::string>& automaticChecks() {
  static const std::vector<std::string> checks = {"format", "syntax", "type", "lint"};
  return checks;
}

std::chrono::milliseconds debounceDelay(const loadedState& state) {
  const int64_t ms = std::clamp<int64_t>(readSetting(state.store, settings::debounceMS), 50, 5000);
  return std::chrono::milliseconds(ms);
}

constexpr const char* tooManyPending = "too many pending checks";
constexpr const char* tooManyOutstanding = "too many checks outstanding";

}  // namespace

std::string editAutomation::dropAtBound(const std::string& path, const char* reason) {
  droppedChecks_.fetch_add(1);
  base::processLogger().warn("devtools.automatic_check_dropped",
                             {{"component", "devtools"}, {"path", path}, {"reason", reason}});
  return reason;
}

std::optional<std::string> editAutomation::scheduleAutomaticCheck(const std::string& path,
                                                                  const checkTrigger& trigger,
                                                                  const std::string& workspaceID,
                                                                  int64_t workspaceGeneration) {
  std::shared_ptr<const loadedState> state = services_->snapshot();
  if (!state->store) return std::string("developer tools storage is not loaded");
  const std::chrono::milliseconds delay = debounceDelay(*state);
  const std::string key = workspaceID + ":" + base::cleanPath(path);
  std::unique_ptr<base::Timer> replaced;  // stopped outside the lock: its callback takes it
  {
    std::lock_guard lock(hookMu_);
    auto pending = debounceTimers_.find(key);
    // A file already pending stays so, whatever the bounds: its check was
    // promised before. A new one that would start beyond the outstanding
    // bound would only be dropped when it fires.
    if (pending == debounceTimers_.end()) {
      if (debounceTimers_.size() >= maxPendingChecks) return dropAtBound(path, tooManyPending);
      if (outstandingChecks_.load() >= maxOutstandingChecks) return dropAtBound(path, tooManyOutstanding);
    }
    if (pending != debounceTimers_.end()) replaced = std::move(pending->second.timer);
    const uint64_t sequence = ++nextSequence_;
    std::weak_ptr<editAutomation> weak = weak_from_this();
    debounceTimers_[key] = pendingCheck{
        std::make_unique<base::Timer>(delay,
                                      [weak, key, sequence, path, trigger, workspaceID, workspaceGeneration] {
                                        // Timer callbacks must be short: the check runs as a job.
                                        if (auto self = weak.lock()) {
                                          self->runAutomaticCheck(key, sequence, path, trigger, workspaceID,
                                                                  workspaceGeneration);
                                        }
                                      }),
        sequence};
  }
  if (replaced) replaced->stop();
  return std::nullopt;
}

void editAutomation::runAutomaticCheck(const std::string& key, uint64_t sequence, const std::string& path,
                                       const checkTrigger& trigger, const std::string& workspaceID,
                                       int64_t workspaceGeneration) {
  // Destroyed on the timer's own thread, where stopping does not wait.
  std::unique_ptr<base::Timer> fired;
  {
    std::lock_guard lock(hookMu_);
    auto found = debounceTimers_.find(key);
    // Replaced by a newer edit or stopped at unload: nothing to do.
    if (found == debounceTimers_.end() || found->second.sequence != sequence) return;
    fired = std::move(found->second.timer);
    debounceTimers_.erase(found);
  }
  std::shared_ptr<const loadedState> state = services_->snapshot();
  auto workspace = state->currentWorkspace();
  if (!workspace.ok() || (*workspace)->ID != workspaceID || (*workspace)->Generation != workspaceGeneration) return;
  auto jobs = state->currentJobManager();
  if (!jobs.ok()) return;
  if (outstandingChecks_.fetch_add(1) >= maxOutstandingChecks) {
    outstandingChecks_.fetch_sub(1);
    dropAtBound(path, tooManyOutstanding);
    return;
  }
  // Counted out when the work is dropped, whether it ran or was cancelled
  // while queued.
  // Weak: a job must never hold the automation (and through it the load)
  // alive.
  std::shared_ptr<void> outstanding(nullptr, [weak = weak_from_this()](void*) {
    if (auto self = weak.lock()) self->outstandingChecks_.fetch_sub(1);
  });
  std::weak_ptr<editAutomation> weak = weak_from_this();
  (*jobs)->start("automatic_diagnostics", workspaceID,
                 [weak, state, ws = *workspace, path, trigger, outstanding](const base::ContextPtr& ctx, jobState& job)
                     -> base::WithError<std::optional<base::Json>> {
                   auto self = weak.lock();
                   const std::string before = fileHash(path);
                   base::WithError<std::optional<base::Json>> ran =
                       runDiagnosticsWork(ctx, *state, &job, *ws, {path}, automaticChecks());
                   if (before.empty() || fileHash(path) != before) {
                     // A newer write scheduled its own check; this outcome is stale.
                     return {base::Json::object({{"status", "superseded"}, {"path", path}}), base::Error()};
                   }
                   if (self && ran.value) self->publishDiagnosticPerception(ctx, *state, *ran.value, trigger);
                   return ran;
                 });
}

}  // namespace devtools
