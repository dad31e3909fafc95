// Edit automation: the post-edit hooks registered with the host, the
// pending debounced checks and the workspace watcher, and the status map
// the workspace and automation tools show of them.
//
// Threads: all operations may be called from any thread; one mutex guards
// the hooks, the timers and the watcher and is never held while calling
// the host or the store.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/json.h"
#include "base/timer.h"
#include "devtools/core/services.h"

namespace devtools {

class editAutomation {
 public:
  // {"enabled", "mode", "notification_policy", "debounce_ms",
  // "registered_hooks" (null when none), "watching", "pending_changes"}.
  base::Json hookStatus(const loadedState& state);

  // Stops every pending debounced check (on unload).
  void stopTimers();

 private:
  std::mutex hookMu_;  // guards registeredHooks_ and debounceTimers_
  std::map<std::string, bool> registeredHooks_;
  std::map<std::string, std::unique_ptr<base::Timer>> debounceTimers_;
};

}  // namespace devtools
