// Publishing perceptions, the watcher's place in the automation, its status
// and its teardown.
#include "devtools/automation/edit_automation.h"

#include <vector>

#include "devtools/automation/diagnostic_perception.h"
#include "devtools/automation/workspace_watcher.h"
#include "devtools/core/setting_keys.h"
#include "devtools/core/store.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

editAutomation::editAutomation(std::shared_ptr<developerServices> services) : services_(std::move(services)) {}

editAutomation::~editAutomation() { stopTimersAndWatcher(); }

void editAutomation::publishDiagnosticPerception(const base::ContextPtr& ctx, const loadedState& state,
                                                 const base::Json& result, const checkTrigger& trigger) {
  if (!state.store) return;
  std::optional<base::Json> message =
      diagnosticPerception(result, trigger, readSetting(state.store, settings::notificationPolicy));
  if (!message) return;
  // A failure to send is not the check's failure.
  if (!state.chainID.empty()) {
    services_->routePerception(ctx, *message, state.chainID).ignore();
  } else {
    services_->emitPerception(ctx, *message).ignore();
  }
}

base::Error editAutomation::startWorkspaceWatcher(const workspaceState& workspace) {
  stopWorkspaceWatcher();
  std::weak_ptr<editAutomation> weak = weak_from_this();
  const std::string id = workspace.ID;
  const int64_t generation = workspace.Generation;
  auto started = workspaceWatcher::start(workspace.Root, [weak, id, generation](const std::string& path) {
    if (auto self = weak.lock()) self->scheduleAutomaticCheck(path, checkTrigger{"filesystem", "edit", "", ""}, id, generation);
  });
  if (!started.ok()) return started.error();
  std::unique_ptr<workspaceWatcher> replaced;
  {
    std::lock_guard lock(hookMu_);
    replaced = std::exchange(watcher_, std::move(*started));
  }
  // Two starts at once: the one that lost is closed here, outside the lock.
  if (replaced) replaced->close().ignore();
  return {};
}

void editAutomation::stopWorkspaceWatcher() {
  std::unique_ptr<workspaceWatcher> running;
  {
    std::lock_guard lock(hookMu_);
    running = std::move(watcher_);
  }
  if (running) running->close().ignore();
}

bool editAutomation::watching() {
  std::lock_guard lock(hookMu_);
  return watcher_ != nullptr;
}

base::Json editAutomation::hookStatus(const loadedState& state) {
  developerStore* store = state.store.get();
  base::Json status = base::Json::object();
  status["enabled"] = readSetting(store, settings::autoChecks);
  status["mode"] = readSetting(store, settings::automationMode);
  status["notification_policy"] = readSetting(store, settings::notificationPolicy);
  status["debounce_ms"] = static_cast<double>(readSetting(store, settings::debounceMS));
  std::lock_guard lock(hookMu_);
  std::vector<std::string> ids;
  for (const auto& [id, on] : registeredHooks_) ids.push_back(id);  // a std::map: byte order
  // A list never filled is written as null.
  status["registered_hooks"] = ids.empty() ? base::Json(nullptr) : base::Json(ids);
  status["watching"] = watcher_ != nullptr;
  status["pending_changes"] = static_cast<double>(debounceTimers_.size());
  status["dropped_checks"] = static_cast<double>(droppedChecks_.load());
  return status;
}

void editAutomation::stopTimersAndWatcher() {
  std::map<std::string, pendingCheck> timers;
  std::unique_ptr<workspaceWatcher> running;
  {
    std::lock_guard lock(hookMu_);
    timers.swap(debounceTimers_);
    running = std::move(watcher_);
  }
  // Stopped outside the lock: a firing timer's task may be waiting for it.
  for (auto& [key, pending] : timers) pending.timer->stop();
  if (running) running->close().ignore();
}

}  // namespace devtools
