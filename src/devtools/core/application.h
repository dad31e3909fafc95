// The developer tools application object: the tool registry and host
// binding of an Application, plus everything a load opens (store, job
// manager, chain id, service context) behind one reader-writer lock. Tool
// handlers reach those only through the guarded accessors, and replaced
// objects are torn down after the lock is released.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "applicationsdk/application.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "base/timer.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/store.h"
#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/diagnostics/diagnostic.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

inline constexpr std::string_view developerToolsPluginID = "developer-tools";

class developerToolsApplication : public applicationsdk::Application {
 public:
  // Builds the object and registers the whole tool catalogue.
  static std::shared_ptr<developerToolsApplication> newDeveloperToolsApplication();

  base::Error OnLoad(const base::ContextPtr& ctx, const base::Json& config) override;
  base::Error OnUnload(const base::ContextPtr& ctx) override;

  base::Result<std::shared_ptr<developerStore>> currentStore() const;
  base::Result<std::shared_ptr<jobManager>> currentJobManager() const;
  std::string chainID() const;

  // A copy of the open workspace, or "no workspace is open; ...".
  base::Result<workspaceState> currentWorkspace() const;
  // The open workspace's identifier, or empty.
  std::string workspaceID() const;
  // Resolves, identifies, detects and persists a root; does not open it.
  base::Result<workspaceState> loadWorkspace(const std::string& root);
  // Makes the record the open workspace and applies its side effects.
  base::Error setWorkspace(const base::ContextPtr& ctx, const workspaceState* workspace, bool forceWatch);
  // What toolchain resolution needs: the store and the workspace languages.
  dependencyContext dependencies() const;

  // --- diagnostic runs (diagnostics/) ---
  // Checks the targets (all of the workspace when none) with the requested
  // checks and records a clean run's findings; `job` may be null. The result
  // map may come together with an error.
  base::WithError<std::optional<base::Json>> runDiagnosticsWork(const base::ContextPtr& ctx, jobState* job,
                                                                 const workspaceState& workspace,
                                                                 const std::vector<std::string>& targets,
                                                                 std::vector<std::string> checks);
  // One component's checkers; the error joins the messages of those that
  // failed to run with "; ".
  base::WithError<std::vector<diagnostic>> diagnoseComponent(const base::ContextPtr& ctx, jobState* job,
                                                             const workspaceState& workspace,
                                                             const std::vector<std::string>& targets,
                                                             const projectComponent& component,
                                                             const std::vector<std::string>& checks);
  // The executable for a tool name: a path, a catalogued toolchain, a
  // project-local node program, or the search path; "" when none.
  std::string resolveWorkspaceCommand(const std::string& name, const projectComponent& component) const;

  // The checker runners. Each runs in the component's root, with the job
  // (when given) receiving the command line and output.
  base::WithError<std::vector<diagnostic>> runGofmtCheck(const base::ContextPtr& ctx, jobState* job,
                                                         const workspaceState& workspace,
                                                         const std::vector<std::string>& files,
                                                         const projectComponent& component);
  base::WithError<std::vector<diagnostic>> runGenericDiagnosticCommand(
      const base::ContextPtr& ctx, jobState* job, const workspaceState& workspace, const std::string& source,
      const std::string& program, const projectComponent& component, const std::vector<std::string>& args);
  base::WithError<std::vector<diagnostic>> runGenericDiagnosticCommandPath(
      const base::ContextPtr& ctx, jobState* job, const workspaceState& workspace, const std::string& source,
      const std::string& executable, const projectComponent& component, const std::vector<std::string>& args);
  base::WithError<std::vector<diagnostic>> runESLint(const base::ContextPtr& ctx, jobState* job,
                                                     const workspaceState& workspace, const std::string& executable,
                                                     const projectComponent& component,
                                                     const std::vector<std::string>& args);
  base::WithError<std::vector<diagnostic>> runRuff(const base::ContextPtr& ctx, jobState* job,
                                                   const workspaceState& workspace, const std::string& executable,
                                                   const projectComponent& component,
                                                   const std::vector<std::string>& args);

  // The automation status map: settings of the post-edit checks, the hooks
  // registered with the host, whether a watcher runs, pending debounces.
  base::Json hookStatus();

 private:
  developerToolsApplication();
  std::map<std::string, pluginsdk::ToolHandler> toolHandlers();

  // Tool handlers built so far; the rest answer that they are not available yet.
  pluginsdk::ToolOutcome manageJobTool(const base::ContextPtr& ctx, const base::Json& args);
  pluginsdk::ToolOutcome openWorkspaceTool(const base::ContextPtr& ctx, const base::Json& args);
  pluginsdk::ToolOutcome inspectWorkspaceTool(const base::ContextPtr& ctx, const base::Json& args);
  pluginsdk::ToolOutcome runDiagnosticsTool(const base::ContextPtr& ctx, const base::Json& args);

  mutable std::shared_mutex mu_;  // guards the next six
  std::shared_ptr<developerStore> store_;
  std::shared_ptr<const workspaceState> workspace_;
  std::shared_ptr<jobManager> jobs_;
  std::string chainID_;
  base::ContextPtr service_;
  std::function<void()> cancel_;

  std::mutex hookMu_;  // guards registeredHooks_ and debounceTimers_
  std::mutex installMu_;
  std::map<std::string, bool> registeredHooks_;
  std::map<std::string, std::unique_ptr<base::Timer>> debounceTimers_;
};

// The data directory: "data_dir" of the configuration, else
// $VEXLIN_APPLICATION_DATA_DIR/developer-tools, else the user's configuration
// directory (or home) joined with Vexlin/applications/developer-tools.
std::string developerDataDirectory(const base::Json& config);
// "_vexlin_application"."chain_id" as text, or empty.
std::string applicationChainID(const base::Json& config);

}  // namespace devtools
