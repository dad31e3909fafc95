// The developer tools application object, and the composition root: it
// builds the services, collects every feature's tools into the catalogue,
// and on each load opens the store and job manager and publishes them as
// one snapshot. Replaced objects are torn down after the snapshot is
// swapped, outside every lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "applicationsdk/application.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/app/application_services.h"
#include "devtools/automation/edit_automation.h"
#include "devtools/installation/dependency_installer.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/job_workers.h"
#include "devtools/core/store.h"
#include "devtools/core/tool_spec.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

inline constexpr std::string_view developerToolsPluginID = "developer-tools";

class developerToolsApplication : public applicationsdk::Application {
 public:
  // Builds the object and registers the whole tool catalogue.
  static std::shared_ptr<developerToolsApplication> newDeveloperToolsApplication();

  base::Error OnLoad(const base::ContextPtr& ctx, const base::Json& config) override;
  base::Error OnUnload(const base::ContextPtr& ctx) override;

  // The narrow view features get of what a load opened.
  std::shared_ptr<developerServices> services() const { return services_; }

  // Shortcuts over the current snapshot, with its accessors' messages.
  base::Result<std::shared_ptr<developerStore>> currentStore() const;
  base::Result<std::shared_ptr<jobManager>> currentJobManager() const;
  // A copy of the open workspace, or "no workspace is open; ...".
  base::Result<workspaceState> currentWorkspace() const;
  // The open workspace's identifier, or empty.
  std::string workspaceID() const;
  std::string chainID() const;

  // Every feature's tools, as built for this object; the one place that
  // knows them all. The catalogue registers them in its order.
  std::vector<toolSpec> offeredTools();

  // Waits until the work of every job this process started has returned
  // (true) or the deadline passed (false). Unloading waits a bounded time
  // for running jobs; work that ignores cancellation may outlive it, and the
  // process decides at exit how long it may delay the end.
  bool waitForJobWork(base::Clock::time_point deadline) { return workers_->waitUntil(deadline); }

 private:
  developerToolsApplication();
  // Tears down what a replaced or failed load opened.
  static base::Error tearDown(const loadedState& state);

  const std::shared_ptr<applicationServices> services_;
  const std::shared_ptr<editAutomation> automation_;
  const std::shared_ptr<dependencyInstaller> installer_;
  // The threads of every load's jobs, for the life of the process.
  const std::shared_ptr<jobWorkers> workers_;

  std::mutex loadMu_;  // serialises loads and unloads
};

// The data directory: "data_dir" of the configuration, else
// $VEXLIN_APPLICATION_DATA_DIR/developer-tools, else the user's configuration
// directory (or home) joined with Vexlin/applications/developer-tools.
std::string developerDataDirectory(const base::Json& config);
// "_vexlin_application"."chain_id" as text, or empty.
std::string applicationChainID(const base::Json& config);

}  // namespace devtools
