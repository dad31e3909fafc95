// Publishing snapshots and forwarding host operations.
#include "devtools/app/application_services.h"

#include <mutex>
#include <utility>

namespace devtools {

// Starts from an empty loadedState, not a null pointer, so that before anything is installed
// snapshot() has an object to return and publishWorkspace can test state_->store.
applicationServices::applicationServices() : state_(std::make_shared<const loadedState>()) {}

void applicationServices::bindHost(std::weak_ptr<applicationsdk::Application> host) {
  std::unique_lock lock(mu_);
  host_ = std::move(host);
}

// The caller gets its own reference, which stays valid and unchanged across later swaps. Code that
// needs several fields to agree should read them from one snapshot, as two calls may fall on
// either side of a swap.
std::shared_ptr<const loadedState> applicationServices::snapshot() const {
  std::shared_lock lock(mu_);
  return state_;
}

base::Error applicationServices::publishWorkspace(std::shared_ptr<const workspaceState> workspace) {
  std::shared_ptr<const loadedState> replaced;  // released after the lock
  std::unique_lock lock(mu_);
  if (!state_->store) return base::Error::make("developer tools storage is not loaded");
  // Readers may still hold the published object, so the change goes into a copy that carries over
  // the other fields. Copying under the exclusive lock keeps another publication from slipping in
  // between the read and the swap.
  auto next = std::make_shared<loadedState>(*state_);
  next->workspace = std::move(workspace);
  replaced = std::exchange(state_, std::move(next));
  return {};
}

std::shared_ptr<const loadedState> applicationServices::install(std::shared_ptr<const loadedState> next) {
  std::unique_lock lock(mu_);
  return std::exchange(state_, std::move(next));
}

std::shared_ptr<const loadedState> applicationServices::installLoad(std::shared_ptr<loadedState> next) {
  std::unique_lock lock(mu_);
  // Overwrites any workspace the caller set. `next` is written to without regard for readers, so
  // the caller must not have shared it yet.
  next->workspace = state_->workspace;
  return std::exchange(state_, std::move(next));
}

bool applicationServices::replaceIfCurrent(const std::shared_ptr<const loadedState>& expected,
                                           std::shared_ptr<const loadedState> next) {
  // Declared before the lock, so destroyed after it: dropping the last reference may run the
  // destructors of what the snapshot holds.
  std::shared_ptr<const loadedState> replaced;
  std::unique_lock lock(mu_);
  // Compares identity, not content. If A was expected but publishWorkspace has since made B from
  // it, the call returns false and B stays, even though both hold the same store.
  if (state_ != expected) return false;
  replaced = std::exchange(state_, std::move(next));
  return true;
}

base::Result<std::shared_ptr<applicationsdk::Application>> applicationServices::host() const {
  std::shared_lock lock(mu_);
  // The owning pointer keeps the wrapper alive for the caller's whole operation. The lock ends
  // with this method, so the forwarded host calls run without mu_ and may come back for a
  // snapshot.
  auto host = host_.lock();
  if (!host) return base::Error::make("developer tools application is not running");
  return host;
}

base::Error applicationServices::addHook(const pluginsdk::HookDefinition& def, pluginsdk::HookHandler handler) {
  auto app = host();
  if (!app.ok()) return app.error();
  return (*app)->AddHook(def, std::move(handler));
}

base::Error applicationServices::emitPerception(const base::ContextPtr& ctx, const base::Json& message) {
  auto app = host();
  if (!app.ok()) return app.error();
  return (*app)->EmitPerception(ctx, message);
}

base::Error applicationServices::routePerception(const base::ContextPtr& ctx, const base::Json& message,
                                                 const std::string& chainID) {
  auto app = host();
  if (!app.ok()) return app.error();
  return (*app)->RoutePerception(ctx, message, chainID);
}

base::Error applicationServices::registerHook(const base::ContextPtr& ctx, const pluginsdk::HookDefinition& def,
                                              pluginsdk::HookHandler handler) {
  auto app = host();
  if (!app.ok()) return app.error();
  return (*app)->RegisterHook(ctx, def, std::move(handler));
}

base::Error applicationServices::unregisterHook(const base::ContextPtr& ctx, const std::string& id) {
  auto app = host();
  if (!app.ok()) return app.error();
  return (*app)->UnregisterHook(ctx, id);
}

}  // namespace devtools
