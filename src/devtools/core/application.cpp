// The application object's lifecycle: load, reload and unload, and the
// guarded accessors tool handlers use.
#include "devtools/core/application.h"

#include <cstdlib>

#include "base/paths.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/manage_job_tool.h"
#include "devtools/core/tool_catalog.h"
#include "devtools/utilities/http_request.h"
#include "devtools/utilities/utility_operations.h"

namespace devtools {

std::string developerDataDirectory(const base::Json& config) {
  std::string configured = stringValue(config, "data_dir", "");
  if (!configured.empty()) return base::expandHome(configured);
  const char* env = std::getenv("VEXLIN_APPLICATION_DATA_DIR");
  std::string fromEnv = base::trimSpace(env != nullptr ? env : "");
  if (!fromEnv.empty()) return base::joinPath(base::expandHome(fromEnv), "developer-tools");
  std::string baseDir;
  if (auto dir = base::userConfigDir(); dir.ok()) baseDir = base::trimSpace(*dir);
  if (baseDir.empty()) baseDir = base::homeDir();
  return base::joinPath({baseDir, "Vexlin", "applications", "developer-tools"});
}

std::string applicationChainID(const base::Json& config) {
  if (!config.is_object()) return "";
  auto it = config.find("_vexlin_application");
  if (it == config.end() || !it->is_object()) return "";
  base::Json copy = *it;
  return stringValue(copy, "chain_id", "");
}

std::shared_ptr<developerToolsApplication> developerToolsApplication::newDeveloperToolsApplication() {
  auto app = std::shared_ptr<developerToolsApplication>(new developerToolsApplication());
  registerTools(*app, app->toolHandlers());
  return app;
}

developerToolsApplication::developerToolsApplication()
    : applicationsdk::Application(std::string(developerToolsPluginID)) {}

std::map<std::string, pluginsdk::ToolHandler> developerToolsApplication::toolHandlers() {
  // Handlers are bound to this object, which outlives every request.
  std::map<std::string, pluginsdk::ToolHandler> handlers;
  handlers["manage_job"] = [this](const base::ContextPtr& ctx, const base::Json& args) { return manageJobTool(ctx, args); };
  handlers["request_api"] = requestAPI;
  handlers["run_utility"] = runUtility;
  handlers["open_workspace"] = [this](const base::ContextPtr& ctx, const base::Json& args) {
    return openWorkspaceTool(ctx, args);
  };
  handlers["inspect_workspace"] = [this](const base::ContextPtr& ctx, const base::Json& args) {
    return inspectWorkspaceTool(ctx, args);
  };
  handlers["run_diagnostics"] = [this](const base::ContextPtr& ctx, const base::Json& args) {
    return runDiagnosticsTool(ctx, args);
  };
  return handlers;
}

base::Result<std::shared_ptr<developerStore>> developerToolsApplication::currentStore() const {
  std::shared_lock lock(mu_);
  if (!store_) return base::Error::make("developer tools storage is not loaded");
  return store_;
}

base::Result<std::shared_ptr<jobManager>> developerToolsApplication::currentJobManager() const {
  std::shared_lock lock(mu_);
  if (!jobs_) return base::Error::make("developer tools job manager is not loaded");
  return jobs_;
}

std::string developerToolsApplication::chainID() const {
  std::shared_lock lock(mu_);
  return chainID_;
}

base::Json developerToolsApplication::hookStatus() {
  std::shared_ptr<developerStore> store;
  {
    std::shared_lock lock(mu_);
    store = store_;
  }
  base::Json status = base::Json::object();
  status["enabled"] = boolSetting(store, "auto_checks", true);
  status["mode"] = stringSetting(store, "automation_mode", "background");
  status["notification_policy"] = stringSetting(store, "notification_policy", "changes");
  status["debounce_ms"] = static_cast<double>(intSetting(store, "debounce_ms", 350));
  std::lock_guard lock(hookMu_);
  std::vector<std::string> ids;
  for (const auto& [id, on] : registeredHooks_) ids.push_back(id);  // a std::map: byte order
  // A list never filled is written as null.
  status["registered_hooks"] = ids.empty() ? base::Json(nullptr) : base::Json(ids);
  status["watching"] = false;  // the workspace watcher arrives with its own work
  status["pending_changes"] = static_cast<double>(debounceTimers_.size());
  return status;
}

base::Error developerToolsApplication::OnLoad(const base::ContextPtr& /*ctx*/, const base::Json& config) {
  SetConfig(config);
  auto opened = openDeveloperStore(developerDataDirectory(config));
  if (!opened.ok()) return opened.error();
  std::shared_ptr<developerStore> store = *opened;
  if (base::Error err = store->applyConfig(config)) {
    (void)store->close();
    return err;
  }
  auto service = base::withCancel(base::background());
  auto jobs = jobManager::newJobManager(store, intSetting(store, "max_parallel_jobs", 4));

  std::shared_ptr<developerStore> oldStore;
  std::shared_ptr<jobManager> oldJobs;
  std::function<void()> oldCancel;
  {
    std::unique_lock lock(mu_);
    oldStore = std::exchange(store_, store);
    oldJobs = std::exchange(jobs_, jobs);
    oldCancel = std::exchange(cancel_, service.cancel);
    service_ = service.ctx;
    chainID_ = applicationChainID(config);
  }
  // Teardown of what was replaced happens outside the lock.
  if (oldCancel) oldCancel();
  if (oldJobs) oldJobs->shutdown();
  if (oldStore) (void)oldStore->close();

  std::string root = stringValue(config, "workspace_root", "");
  if (!root.empty()) {
    auto workspace = loadWorkspace(root);
    if (!workspace.ok()) {
      // Nothing may reach the store this load closes: the application goes
      // back to the unloaded state instead of keeping a closed store.
      std::shared_ptr<jobManager> installedJobs;
      {
        std::unique_lock lock(mu_);
        if (store_ == store) {
          store_ = nullptr;
          installedJobs = std::exchange(jobs_, nullptr);
          cancel_ = nullptr;
          service_ = nullptr;
        }
      }
      service.cancel();
      if (installedJobs) installedJobs->shutdown();
      (void)store->close();
      return workspace.error();
    }
    {
      std::unique_lock lock(mu_);
      workspace_ = std::make_shared<const workspaceState>(std::move(*workspace));
    }
    // The post-edit hooks join the registry here once the edit automation
    // exists ("auto_checks").
  }
  // The automatic toolchain installation ("auto_install_dependencies")
  // starts here once the installer exists.
  return {};
}

base::Error developerToolsApplication::OnUnload(const base::ContextPtr& /*ctx*/) {
  std::map<std::string, std::unique_ptr<base::Timer>> timers;
  {
    std::lock_guard lock(hookMu_);
    timers.swap(debounceTimers_);
  }
  for (auto& [key, timer] : timers) timer->stop();

  std::function<void()> cancel;
  std::shared_ptr<jobManager> jobs;
  std::shared_ptr<developerStore> store;
  {
    std::unique_lock lock(mu_);
    cancel = std::exchange(cancel_, nullptr);
    jobs = std::exchange(jobs_, nullptr);
    store = std::exchange(store_, nullptr);
    workspace_ = nullptr;
    service_ = nullptr;
  }
  if (cancel) cancel();
  if (jobs) jobs->shutdown();
  jobs.reset();
  if (store) return store->close();
  return {};
}

pluginsdk::ToolOutcome developerToolsApplication::manageJobTool(const base::ContextPtr& ctx, const base::Json& args) {
  auto jobs = currentJobManager();
  if (!jobs.ok()) return {std::nullopt, jobs.error()};
  return manageJob(ctx, **jobs, args);
}

}  // namespace devtools
