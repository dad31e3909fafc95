/*
 * Runs toolchain installations as background jobs of a single kind, started either automatically
 * or by a tool call. Both ways in hold the same mutex from the test for a running job until the
 * new one is started, so two callers of this object cannot both pass the test and start one each.
 * The caller does not wait for the job: it gets a snapshot and polls for more.
 */
#include "devtools/installation/dependency_installer.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/log.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/tool_spec.h"
#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/installation/install_run.h"
#include "devtools/workspace/open_workspace.h"

namespace devtools {
namespace {

// How many earlier installations "status" lists.
constexpr int64_t statusJobCount = 20;

pluginsdk::ToolOutcome answer(const base::Json& value) { return {structuredResult(value), base::Error()}; }

// The id is empty when no workspace is open, so an installation can start without one.
std::string workspaceID(const loadedState& state) { return state.workspace ? state.workspace->ID : std::string(); }

// The lambda takes unsigned char because std::tolower is undefined for the negative values that
// bytes above 127 have where char is signed.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return text;
}

}  // namespace

dependencyInstaller::dependencyInstaller(std::shared_ptr<developerServices> services)
    : services_(std::move(services)) {}

void dependencyInstaller::startAutomaticDependencyInstall(const base::ContextPtr&) {
  std::lock_guard lock(installMu_);
  // The job keeps the snapshot it starts with, so that it installs for this
  // load (its store and workspace) even when a reload happens meanwhile.
  std::shared_ptr<const loadedState> state = services_->snapshot();
  // Does nothing without a job manager, and leaves an installation already under way as it is.
  if (!state->jobs || state->jobs->runningKind(dependencyInstallJobKind)) return;
  // The empty list and false stand where installApp passes the requested names and the force flag.
  state->jobs->start(std::string(dependencyInstallJobKind), workspaceID(*state),
                     [state](const base::ContextPtr& runCtx, jobState& job) {
                       job.logLine("automatic dependency setup started after Application open");
                       return installMissingDependencies(runCtx, job, *state, {}, false,
                                                         "All Developer Tools dependencies are ready");
                     });
}

// Gives null without a job manager, the running job with its log from the start, or idle. It does
// not take the mutex, as it starts nothing.
base::Json dependencyInstaller::installationState(const loadedState& state) {
  if (!state.jobs) return nullptr;
  if (auto running = state.jobs->runningKind(dependencyInstallJobKind)) return running->snapshot(true, 0);
  return base::Json::object({{"status", "idle"}});
}

pluginsdk::ToolOutcome dependencyInstaller::installApp(const base::ContextPtr& ctx, const installAppArgs& args) {
  std::lock_guard lock(installMu_);
  std::shared_ptr<const loadedState> state = services_->snapshot();
  auto jobs = state->currentJobManager();
  if (!jobs.ok()) return failedCall(jobs.error());
  // Lowered once, so "Install" and "install" are the same action below.
  const std::string action = lowerCase(args.action);
  // A call while an installation is under way follows it: the caller polls
  // with the cursor it was given and sees only the new log.
  if (auto running = (*jobs)->runningKind(dependencyInstallJobKind)) {
    // This comes before the action is checked, so while a job runs, "status" and "install" both
    // return its snapshot and no second job starts.
    if (action == "cancel") running->cancelJob();
    return answer(running->snapshot(true, args.logCursor));
  }
  // Cancelling when nothing runs is a normal answer, not a failed call.
  if (action == "cancel") {
    return answer(base::Json::object({{"status", "idle"}, {"message", "No dependency installation is running."}}));
  }
  if (action == "status") {
    return answer(
        base::Json::object({{"status", "idle"},
                            {"dependencies", base::Json(dependencyReport(ctx, workspaceDependencies(*state)))},
                            {"jobs", base::Json((*jobs)->snapshots(dependencyInstallJobKind, statusJobCount))}}));
  }
  if (action != "install") return failedCall(base::errorf("unsupported install_app action {}", base::quote(action)));
  // Checked only now, so a malformed list does not stop "status" or "cancel".
  if (!args.dependencies.ok()) return failedCall(args.dependencies.error());
  // Names and flag are copied into the job, because `args` is only a reference and the job can
  // outlast this call.
  std::shared_ptr<jobState> job = (*jobs)->start(
      std::string(dependencyInstallJobKind), workspaceID(*state),
      [state, names = *args.dependencies, force = args.force](const base::ContextPtr& runCtx, jobState& running) {
        return installMissingDependencies(runCtx, running, *state, names, force,
                                          "All requested Developer Tools dependencies are ready");
      });
  return answer(job->snapshot(true, 0));
}

}  // namespace devtools
