// The one narrow way features reach what a load opened. A load publishes an
// immutable `loadedState` (store, job manager, open workspace, chain id,
// service context) as one shared pointer; a feature takes the current one
// per call, and work that outlives the call (a job) keeps the snapshot it
// started with, so work from an earlier load can only ever reach the store
// that load opened (closed by now) and never the next load's.
//
// Threads: every operation may be called from any thread. Snapshots are
// never changed once published; replacing the open workspace publishes a
// new snapshot.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "pluginsdk/plugin.h"
#include "pluginsdk/records.h"

namespace devtools {

class developerStore;
class jobManager;
// The open workspace's record belongs to the workspace feature; the kernel
// only carries it.
struct workspaceState;

struct loadedState {
  std::shared_ptr<developerStore> store;  // absent when unloaded
  std::shared_ptr<jobManager> jobs;       // absent when unloaded
  std::shared_ptr<const workspaceState> workspace;  // absent until a workspace is opened
  std::string chainID;  // where perceptions go; empty for none
  base::ContextPtr service;  // cancelled when the load is replaced or ends
  std::function<void()> cancelService;  // the lifecycle's own: ends `service`

  // The store, or "developer tools storage is not loaded".
  base::Result<std::shared_ptr<developerStore>> currentStore() const;
  // The job manager, or "developer tools job manager is not loaded".
  base::Result<std::shared_ptr<jobManager>> currentJobManager() const;
  // The open workspace, or "no workspace is open; call open_workspace with
  // the project root".
  base::Result<std::shared_ptr<const workspaceState>> currentWorkspace() const;
};

class developerServices {
 public:
  virtual ~developerServices() = default;

  // The current snapshot; never null (an unloaded application gives one
  // with nothing in it).
  virtual std::shared_ptr<const loadedState> snapshot() const = 0;

  // Makes `workspace` the open workspace of the current load, publishing a
  // new snapshot. Fails with the store accessor's message when nothing is
  // loaded.
  virtual base::Error publishWorkspace(std::shared_ptr<const workspaceState> workspace) = 0;

  // Adds a hook to the registry without telling the host: during a load,
  // whose answer registers the registry's hooks with the host.
  virtual base::Error addHook(const pluginsdk::HookDefinition& def, pluginsdk::HookHandler handler) = 0;

  // What the host offers a running application: perceptions, routed to a
  // chain when one is named, and hooks registered and unregistered while
  // running.
  virtual base::Error emitPerception(const base::ContextPtr& ctx, const base::Json& message) = 0;
  virtual base::Error routePerception(const base::ContextPtr& ctx, const base::Json& message,
                                      const std::string& chainID) = 0;
  virtual base::Error registerHook(const base::ContextPtr& ctx, const pluginsdk::HookDefinition& def,
                                   pluginsdk::HookHandler handler) = 0;
  virtual base::Error unregisterHook(const base::ContextPtr& ctx, const std::string& id) = 0;
};

}  // namespace devtools
