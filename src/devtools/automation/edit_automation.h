// Edit automation: the post-edit hooks on the host's file tools, the
// debounced automatic checks they and the workspace watcher schedule, the
// perceptions that report a check's outcome to the host, and the status the
// workspace and automation tools show of them.
//
// Threads: every operation may be called from any thread. One mutex guards
// the registered hooks, the pending timers and the watcher, and is held only
// for those updates: never while calling the host, running a check,
// starting a job or closing the watcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/timer.h"
#include "devtools/core/services.h"
#include "pluginsdk/records.h"

namespace devtools {

class workspaceWatcher;
struct workspaceState;

// The hooks, in the order they are added: id and the host tool they watch.
struct editHookSpec {
  const char* id;
  const char* toolName;
};
const std::vector<editHookSpec>& editHookSpecs();

// A hook definition for the current mode: asynchronous unless "blocking".
pluginsdk::HookDefinition editHookDefinition(const editHookSpec& spec, const std::string& mode);

// Who caused a check: "vexlin_tool" for the host's file tools, "filesystem"
// for writes the watcher saw.
struct checkTrigger {
  std::string kind;
  std::string toolName;
  std::string callID;
  std::string nodeID;
};

// Pending debounced checks never exceed this many files; further files are
// dropped until some fire, so that a burst of writes stays bounded.
inline constexpr size_t maxPendingChecks = 4096;
// Automatic checks queued or running never exceed this many; a check that
// fires beyond it is dropped (a newer write schedules the file again).
inline constexpr int64_t maxOutstandingChecks = 64;

class editAutomation : public std::enable_shared_from_this<editAutomation> {
 public:
  explicit editAutomation(std::shared_ptr<developerServices> services);
  ~editAutomation();
  editAutomation(const editAutomation&) = delete;
  editAutomation& operator=(const editAutomation&) = delete;

  // Adds the three hooks to the registry without telling the host (during a
  // load). Needs the store.
  base::Error addInitialHooks(const loadedState& state);
  // Registers the three hooks with the host now, with the current mode;
  // again after a mode change replaces them. Needs a workspace and the store.
  base::Error activateHooks(const base::ContextPtr& ctx, const loadedState& state);
  // Unregisters those that are registered.
  base::Error deactivateHooks(const base::ContextPtr& ctx);

  // The hook handler: always "allow", never an error.
  pluginsdk::HookOutcome handleEditHook(const base::ContextPtr& ctx, const pluginsdk::HookEvent& event);

  // A debounced background check of `path`, per file: the last schedule
  // within the delay wins. Dropped when the workspace was reopened by the
  // time it fires, or when the outstanding bound is full by then. Returns
  // why the check was dropped at once instead of scheduled (without a store;
  // for a file not pending yet, when either bound is full); nothing when it
  // is pending.
  std::optional<std::string> scheduleAutomaticCheck(const std::string& path, const checkTrigger& trigger,
                                                    const std::string& workspaceID, int64_t workspaceGeneration);

  // Sends the outcome of a check to the host when the notification policy
  // says it is news; failures to send are ignored.
  void publishDiagnosticPerception(const base::ContextPtr& ctx, const loadedState& state, const base::Json& result,
                                   const checkTrigger& trigger);

  // Replaces any running watcher by one on the workspace's root.
  base::Error startWorkspaceWatcher(const workspaceState& workspace);
  void stopWorkspaceWatcher();
  bool watching();

  // {"enabled", "mode", "notification_policy", "debounce_ms",
  // "registered_hooks" (null when none), "watching", "pending_changes",
  // "dropped_checks" (checks dropped at the bounds since the load)}.
  base::Json hookStatus(const loadedState& state);

  // On unload: stops every pending check and the watcher.
  void stopTimersAndWatcher();

 private:
  // Logs and counts a check dropped at a bound; returns the reason.
  std::string dropAtBound(const std::string& path, const char* reason);
  void runAutomaticCheck(const std::string& key, uint64_t sequence, const std::string& path,
                         const checkTrigger& trigger, const std::string& workspaceID, int64_t workspaceGeneration);

  // A pending check; the sequence tells a timer that fired just as a newer
  // edit replaced it that it has nothing left to do.
  struct pendingCheck {
    std::unique_ptr<base::Timer> timer;
    uint64_t sequence = 0;
  };

  const std::shared_ptr<developerServices> services_;
  std::mutex hookMu_;  // guards registeredHooks_, debounceTimers_ and watcher_
  std::map<std::string, bool> registeredHooks_;
  std::map<std::string, pendingCheck> debounceTimers_;
  uint64_t nextSequence_ = 0;
  std::unique_ptr<workspaceWatcher> watcher_;
  std::atomic<int64_t> outstandingChecks_{0};
  std::atomic<int64_t> droppedChecks_{0};
};

// The edited file's path from a hook event's payload: the result's data
// path, else (unless the result or the call failed) the arguments' path.
std::optional<std::string> editedPathFromEvent(const pluginsdk::HookEvent& event);

// The payload's value under `key` as trimmed text; "" when absent or null.
std::string payloadString(const std::optional<base::Json>& payload, std::string_view key);

}  // namespace devtools
