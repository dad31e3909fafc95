// A stand-in for the composition root in the tests of one feature: a load
// (store and job manager in the configuration's "data_dir") published as
// snapshots like the application publishes them, and the tools a test hands
// it, called by name. Host operations fail unless a test asks the services
// to act as the host, which then records what it was sent.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/services.h"
#include "devtools/core/setting_keys.h"
#include "devtools/core/store.h"
#include "devtools/core/tool_spec.h"

namespace devtools::testing {

class testServices final : public developerServices {
 public:
  testServices() : state_(std::make_shared<const loadedState>()) {}

  std::shared_ptr<const loadedState> snapshot() const override {
    std::lock_guard lock(mu_);
    return state_;
  }
  base::Error publishWorkspace(std::shared_ptr<const workspaceState> workspace) override {
    std::lock_guard lock(mu_);
    if (!state_->store) return base::Error::make("developer tools storage is not loaded");
    auto next = std::make_shared<loadedState>(*state_);
    next->workspace = std::move(workspace);
    state_ = std::move(next);
    return {};
  }
  base::Error addHook(const pluginsdk::HookDefinition& def, pluginsdk::HookHandler handler) override {
    std::lock_guard lock(mu_);
    registry_[def.ID] = {def, std::move(handler)};
    return {};
  }
  base::Error emitPerception(const base::ContextPtr&, const base::Json& message) override {
    return sent(message, "");
  }
  base::Error routePerception(const base::ContextPtr&, const base::Json& message, const std::string& chainID) override {
    return sent(message, chainID);
  }
  base::Error registerHook(const base::ContextPtr&, const pluginsdk::HookDefinition& def,
                           pluginsdk::HookHandler handler) override {
    std::lock_guard lock(mu_);
    if (!actingAsHost_) return noHost();
    registry_[def.ID] = {def, std::move(handler)};
    hostHooks_.insert(def.ID);
    return {};
  }
  base::Error unregisterHook(const base::ContextPtr&, const std::string& id) override {
    std::lock_guard lock(mu_);
    if (!actingAsHost_) return noHost();
    hostHooks_.erase(id);
    registry_.erase(id);
    return {};
  }

  // From now on host operations succeed and are recorded.
  void actAsHost() {
    std::lock_guard lock(mu_);
    actingAsHost_ = true;
  }
  // A perception as the host got it, with the chain it was routed to ("" when
  // emitted).
  struct perception {
    base::Json message;
    std::string chainID;
  };
  std::vector<perception> perceptions() const {
    std::lock_guard lock(mu_);
    return perceptions_;
  }
  // The registry's hooks (added locally or registered with the host).
  struct hookEntry {
    pluginsdk::HookDefinition definition;
    pluginsdk::HookHandler handler;
  };
  std::map<std::string, hookEntry> hooks() const {
    std::lock_guard lock(mu_);
    return registry_;
  }
  // The ids registered with the host while running.
  std::set<std::string> hostHooks() const {
    std::lock_guard lock(mu_);
    return hostHooks_;
  }

  // Opens the store in "data_dir", applies the configuration's settings and
  // starts a job manager; a previous load is torn down first.
  base::Error load(const base::Json& config) {
    if (base::Error err = unload()) return err;
    auto store = openDeveloperStore(stringValue(config, "data_dir", ""));
    if (!store.ok()) return store.error();
    if (base::Error err = (*store)->applyConfig(config)) return err;
    auto next = std::make_shared<loadedState>();
    next->store = *store;
    next->jobs = jobManager::newJobManager(*store, readSetting(*store, settings::maxParallelJobs));
    if (config.contains("_vexlin_application") && config["_vexlin_application"].is_object()) {
      next->chainID = stringValue(config["_vexlin_application"], "chain_id", "");
    }
    auto service = base::withCancel(base::background());
    next->service = service.ctx;
    next->cancelService = service.cancel;
    std::lock_guard lock(mu_);
    state_ = std::move(next);
    return {};
  }

  base::Error unload() {
    std::shared_ptr<const loadedState> previous;
    {
      std::lock_guard lock(mu_);
      previous = std::exchange(state_, std::make_shared<const loadedState>());
    }
    if (previous->cancelService) previous->cancelService();
    if (previous->jobs) previous->jobs->shutdown();
    if (previous->store) return previous->store->close();
    return {};
  }

 private:
  static base::Error noHost() { return base::Error::make("no host in this test"); }
  base::Error sent(const base::Json& message, const std::string& chainID) {
    std::lock_guard lock(mu_);
    if (!actingAsHost_) return noHost();
    perceptions_.push_back({message, chainID});
    return {};
  }

  mutable std::mutex mu_;
  std::shared_ptr<const loadedState> state_;
  bool actingAsHost_ = false;
  std::vector<perception> perceptions_;
  std::map<std::string, hookEntry> registry_;
  std::set<std::string> hostHooks_;
};

// The services and a set of tools over them, with the lifecycle and
// accessor names of the application object so that tests read the same.
class toolHarness {
 public:
  toolHarness() : services_(std::make_shared<testServices>()) {}

  const std::shared_ptr<testServices>& services() const { return services_; }

  void offer(std::vector<toolSpec> tools) {
    for (toolSpec& tool : tools) {
      std::string name = tool.definition.Name;
      tools_[name] = std::move(tool);
    }
  }

  base::Error OnLoad(const base::ContextPtr&, const base::Json& config) { return services_->load(config); }
  base::Error OnUnload(const base::ContextPtr&) { return services_->unload(); }

  pluginsdk::ToolOutcome Execute(const base::ContextPtr& ctx, const std::string& name, const base::Json& args) {
    auto found = tools_.find(name);
    if (found == tools_.end()) return {std::nullopt, base::Error::make("unknown tool: " + name)};
    return found->second.handler(ctx, args);
  }

  base::Result<std::shared_ptr<developerStore>> currentStore() const {
    return services_->snapshot()->currentStore();
  }
  base::Result<std::shared_ptr<jobManager>> currentJobManager() const {
    return services_->snapshot()->currentJobManager();
  }

 private:
  std::shared_ptr<testServices> services_;
  std::map<std::string, toolSpec> tools_;
};

}  // namespace devtools::testing
