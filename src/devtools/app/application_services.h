// The application's side of the services interface: the current load's
// snapshot behind one lock, swapped whole, and the host operations of the
// application wrapper.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>

#include "applicationsdk/application.h"
#include "devtools/core/services.h"

namespace devtools {

class applicationServices final : public developerServices {
 public:
  applicationServices();

  // The wrapper whose host operations the services offer; held weakly, as
  // the wrapper owns the tools that hold the services.
  void bindHost(std::weak_ptr<applicationsdk::Application> host);

  std::shared_ptr<const loadedState> snapshot() const override;
  base::Error publishWorkspace(std::shared_ptr<const workspaceState> workspace) override;
  base::Error addHook(const pluginsdk::HookDefinition& def, pluginsdk::HookHandler handler) override;
  base::Error emitPerception(const base::ContextPtr& ctx, const base::Json& message) override;
  base::Error routePerception(const base::ContextPtr& ctx, const base::Json& message,
                              const std::string& chainID) override;
  base::Error registerHook(const base::ContextPtr& ctx, const pluginsdk::HookDefinition& def,
                           pluginsdk::HookHandler handler) override;
  base::Error unregisterHook(const base::ContextPtr& ctx, const std::string& id) override;

  // Publishes `next` and returns the snapshot it replaced.
  std::shared_ptr<const loadedState> install(std::shared_ptr<const loadedState> next);
  // The same for a new load, which keeps the open workspace: taken from the
  // snapshot it replaces in the same step, so that a workspace opened while
  // the load was being prepared is not lost.
  std::shared_ptr<const loadedState> installLoad(std::shared_ptr<loadedState> next);
  // Publishes `next` only while `expected` is still current; whether it did.
  bool replaceIfCurrent(const std::shared_ptr<const loadedState>& expected, std::shared_ptr<const loadedState> next);

 private:
  base::Result<std::shared_ptr<applicationsdk::Application>> host() const;

  mutable std::shared_mutex mu_;  // guards state_ and host_
  std::shared_ptr<const loadedState> state_;
  std::weak_ptr<applicationsdk::Application> host_;
};

}  // namespace devtools
