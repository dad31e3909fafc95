// The composition root: wiring the features' tools, and the application's
// lifecycle (load, reload and unload).
#include "devtools/app/application.h"

#include <cstdlib>
#include <utility>

#include "base/log.h"
#include "base/paths.h"
#include "devtools/app/tool_catalog.h"
#include "devtools/automation/automation_tools.h"
#include "devtools/information/information_tools.h"
#include "devtools/installation/installation_tools.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/manage_job_tool.h"
#include "devtools/core/process_group_records.h"
#include "devtools/core/running_command_groups.h"
#include "devtools/core/setting_keys.h"
#include "devtools/diagnostics/diagnostics_tools.h"
#include "devtools/quality/quality_tools.h"
#include "devtools/projectdeps/dependency_tools.h"
#include "devtools/search/search_tools.h"
#include "devtools/tasks/task_tools.h"
#include "devtools/vcs/vcs_tools.h"
#include "devtools/utilities/utilities_tools.h"
#include "devtools/workspace/open_workspace.h"
#include "devtools/workspace/workspace_tools.h"

namespace devtools {

// The first non-empty source wins: the config's data_dir, the environment variable, the user
// config directory, then the home directory. An explicit data_dir is used as given, while the
// environment names a parent: "/srv/x" there yields "/srv/x/developer-tools", but as data_dir it
// stays "/srv/x".
std::string developerDataDirectory(const base::Json& config) {
  std::string configured = stringValue(config, "data_dir", "");
  if (!configured.empty()) return base::expandHome(configured);
  // getenv returns null for an unset variable, and a string must not be built from null, so null
  // becomes "" below. A value of blanks alone is trimmed to nothing and counts as unset.
  const char* env = std::getenv("VEXLIN_APPLICATION_DATA_DIR");
  std::string fromEnv = base::trimSpace(env != nullptr ? env : "");
  if (!fromEnv.empty()) return base::joinPath(base::expandHome(fromEnv), "developer-tools");
  std::string baseDir;
  // A failed lookup is no error here; it leaves baseDir empty and the home directory steps in.
  if (auto dir = base::userConfigDir(); dir.ok()) baseDir = base::trimSpace(*dir);
  if (baseDir.empty()) baseDir = base::homeDir();
  return base::joinPath({baseDir, "Vexlin", "applications", "developer-tools"});
}

// A config that is no object, or one whose entry is missing or of another type, yields "" rather
// than an error, so a load goes on without a chain ID.
std::string applicationChainID(const base::Json& config) {
  if (!config.is_object()) return "";
  auto it = config.find("_vexlin_application");
  if (it == config.end() || !it->is_object()) return "";
  base::Json copy = *it;
  return stringValue(copy, "chain_id", "");
}

// The host is bound after construction because no shared_ptr to the application exists while its
// constructor runs. The catalogue is assembled as a whole before registration, so an invalid one
// registers nothing.
std::shared_ptr<developerToolsApplication> developerToolsApplication::newDeveloperToolsApplication() {
  auto app = std::shared_ptr<developerToolsApplication>(new developerToolsApplication());
  app->services_->bindHost(app);
  base::Result<std::vector<toolSpec>> catalogue = assembleCatalogue(app->offeredTools());
  if (!catalogue.ok()) {
    // A programming error: the catalogue's tests keep it from shipping.
    base::processLogger().error("devtools.catalogue_invalid", {{"component", "devtools"}, {"err", catalogue.error().text()}});
    std::abort();
  }
  registerTools(*app, *catalogue);
  return app;
}

// Members are initialised in declaration order, so services_ must be declared before automation_
// and installer_, which copy it. workers_ is made once here and handed to the job manager of each
// load, so it outlasts reloads.
developerToolsApplication::developerToolsApplication()
    : applicationsdk::Application(std::string(developerToolsPluginID)),
      services_(std::make_shared<applicationServices>()),
      automation_(std::make_shared<editAutomation>(services_)),
      installer_(std::make_shared<dependencyInstaller>(services_)),
      workers_(std::make_shared<jobWorkers>()) {}

std::vector<toolSpec> developerToolsApplication::offeredTools() {
  // What the workspace tools set off and show of the features above them.
  workspaceExtensions extensions;
  // The callbacks hold their own shared_ptr copies instead of `this`, so they stay usable for as
  // long as the tools keep them.
  extensions.automationStatus = [automation = automation_](const loadedState& state) {
    return automation->hookStatus(state);
  };
  extensions.watching = [automation = automation_] { return automation->watching(); };
  // Hooks come first, and an error from them or from the watcher ends the sequence before the
  // dependency install starts.
  extensions.opened = [automation = automation_, installer = installer_](
                          const base::ContextPtr& ctx, const loadedState& state, bool forceWatch) -> base::Error {
    if (readSetting(state.store, settings::autoChecks)) {
      if (base::Error err = automation->activateHooks(ctx, state)) return err;
    }
    // forceWatch overrides a disabled watchFiles setting, but without a workspace neither counts.
    // The other branch stops the watcher, so one from an earlier workspace does not linger.
    if (state.workspace && (forceWatch || readSetting(state.store, settings::watchFiles))) {
      if (base::Error err = automation->startWorkspaceWatcher(*state.workspace)) return err;
    } else {
      automation->stopWorkspaceWatcher();
    }
    // The new workspace's languages may want toolchains the last one did not.
    if (readSetting(state.store, settings::autoInstallDependencies)) installer->startAutomaticDependencyInstall(ctx);
    return {};
  };
  extensions.openFindings = openFindingsSection;

  std::vector<toolSpec> tools;
  // Takes each list by value so the specs can be moved out; the catalogue keeps the order of the
  // calls below.
  auto offer = [&tools](std::vector<toolSpec> more) {
    for (toolSpec& spec : more) tools.push_back(std::move(spec));
  };
  offer({manageJobTool(services_)});
  offer(workspaceTools(services_, std::move(extensions)));
  offer(diagnosticsTools(services_));
  offer(taskTools(services_));
  offer(qualityTools(services_));
  offer(searchTools(services_));
  offer(vcsTools(services_));
  offer(projectDependencyTools(services_));
  offer(utilitiesTools());
  offer(automationTools(services_, automation_));
  offer(installationTools(services_, installer_));
  informationExtensions information;
  information.installationState = [installer = installer_](const loadedState& state) {
    return installer->installationState(state);
  };
  offer(informationTools(services_, automation_, std::move(information)));
  return tools;
}

base::Result<std::shared_ptr<developerStore>> developerToolsApplication::currentStore() const {
  return services_->snapshot()->currentStore();
}

base::Result<std::shared_ptr<jobManager>> developerToolsApplication::currentJobManager() const {
  return services_->snapshot()->currentJobManager();
}

// The first dereference opens the Result, the second the pointer inside it. An error for a missing
// workspace is passed on unchanged.
base::Result<workspaceState> developerToolsApplication::currentWorkspace() const {
  auto workspace = services_->snapshot()->currentWorkspace();
  if (!workspace.ok()) return workspace.error();
  return **workspace;  // the caller's own copy
}

// The local snapshot keeps the workspace alive while its ID is copied, even if another thread
// installs a new state meanwhile.
std::string developerToolsApplication::workspaceID() const {
  auto state = services_->snapshot();
  return state->workspace ? state->workspace->ID : std::string();
}

std::string developerToolsApplication::chainID() const { return services_->snapshot()->chainID; }

// Jobs shut down before the store closes because the job manager was built on that store. An
// unloaded state has neither, so tearing it down does nothing and succeeds.
base::Error developerToolsApplication::tearDown(const loadedState& state) {
  if (state.jobs) state.jobs->shutdown();
  if (state.store) return state.store->close();
  return {};
}

// loadMu_ keeps loads and unloads from overlapping. If the store cannot be opened or rejects the
// config, the function returns before installLoad, and the previous state stays installed.
base::Error developerToolsApplication::OnLoad(const base::ContextPtr& /*ctx*/, const base::Json& config) {
  std::lock_guard load(loadMu_);
  SetConfig(config);
  auto opened = openDeveloperStore(developerDataDirectory(config));
  if (!opened.ok()) return opened.error();
  std::shared_ptr<developerStore> store = *opened;
  // The close error is dropped so that the caller sees why the config was refused.
  if (base::Error err = store->applyConfig(config)) {
    store->close().ignore();
    return err;
  }
  // Whatever a killed predecessor left running from this data directory
  // ends before anything new starts; this load's commands are recorded here.
  auto records = std::make_shared<const processGroupRecords>(store->dataDir());
  if (const int ended = records->endLeftovers(); ended > 0) {
    base::processLogger().info("devtools.leftover_commands_ended",
                               {{"component", "devtools"}, {"groups", std::to_string(ended)}});
  }
  runningCommandGroups::recordInto(std::move(records));
  // Derived from the background context, not the caller's, because this work must outlive the
  // OnLoad call. It ends when a later load or an unload calls the stored cancelService.
  auto service = base::withCancel(base::background());
  auto next = std::make_shared<loadedState>();
  next->store = store;
  next->jobs = jobManager::newJobManager(store, readSetting(store, settings::maxParallelJobs), workers_);
  next->chainID = applicationChainID(config);
  next->service = service.ctx;
  next->cancelService = service.cancel;
  // `next` is moved away below; this second pointer keeps the state reachable for the rest of the
  // load and identifies it to replaceIfCurrent.
  std::shared_ptr<const loadedState> installed = next;
  // A reload keeps the open workspace.
  std::shared_ptr<const loadedState> previous = services_->installLoad(std::move(next));
  // Teardown of what was replaced happens outside the lock.
  if (previous->cancelService) previous->cancelService();
  // Cancellation comes before teardown, so work bound to the old context is told to stop before
  // its jobs and store go. On a first load there is no cancel function, hence the check.
  tearDown(*previous).ignore();
  previous.reset();

  std::string root = stringValue(config, "workspace_root", "");
  if (!root.empty()) {
    auto workspace = loadWorkspace(*installed, root);
    if (!workspace.ok()) {
      // Nothing may reach the store this load closes: the application goes
      // back to the unloaded state instead of keeping a closed store.
      auto unloaded = std::make_shared<loadedState>();
      unloaded->workspace = installed->workspace;
      services_->replaceIfCurrent(installed, std::move(unloaded));
      service.cancel();
      tearDown(*installed).ignore();
      return workspace.error();
    }
    if (base::Error err = services_->publishWorkspace(std::make_shared<const workspaceState>(std::move(*workspace)))) {
      return err;
    }
    // Pending checks and a watcher belong to the workspace generation this
    // load replaced; they would only be dropped when they fire.
    automation_->stopTimersAndWatcher();
    // The post-edit hooks join the registry here and reach the host with the
    // load's answer.
    if (readSetting(store, settings::autoChecks)) {
      // Takes a fresh snapshot because the workspace was published after `installed` was built.
      if (base::Error err = automation_->addInitialHooks(*services_->snapshot())) {
        auto unloaded = std::make_shared<loadedState>();
        services_->replaceIfCurrent(services_->snapshot(), std::move(unloaded));
        service.cancel();
        tearDown(*installed).ignore();
        return err;
      }
    }
  }
  // With or without a workspace: git and ripgrep are always wanted.
  if (readSetting(store, settings::autoInstallDependencies)) installer_->startAutomaticDependencyInstall(installed->service);
  return {};
}

// Timers and the watcher stop first, then the empty state replaces the loaded one, so new
// snapshots no longer find the store about to close. A repeated unload finds that empty state and
// tears down nothing. The result is the store's close error, if it has one.
base::Error developerToolsApplication::OnUnload(const base::ContextPtr& /*ctx*/) {
  std::lock_guard load(loadMu_);
  automation_->stopTimersAndWatcher();
  std::shared_ptr<const loadedState> previous = services_->install(std::make_shared<const loadedState>());
  runningCommandGroups::recordInto(nullptr);
  if (previous->cancelService) previous->cancelService();
  return tearDown(*previous);
}

}  // namespace devtools
