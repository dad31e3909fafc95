// The automation status and the teardown of pending checks.
#include "devtools/automation/edit_automation.h"

#include <vector>

#include "devtools/core/setting_keys.h"
#include "devtools/core/store.h"

namespace devtools {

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
  status["watching"] = false;  // the workspace watcher arrives with its own work
  status["pending_changes"] = static_cast<double>(debounceTimers_.size());
  return status;
}

void editAutomation::stopTimers() {
  std::map<std::string, std::unique_ptr<base::Timer>> timers;
  {
    std::lock_guard lock(hookMu_);
    timers.swap(debounceTimers_);
  }
  // Stopped outside the lock: a firing timer's task may be waiting for it.
  for (auto& [key, timer] : timers) timer->stop();
}

}  // namespace devtools
