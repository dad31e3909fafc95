// Installation jobs: detection, one install attempt per name, and the
// result that lists what was installed and what failed.
#include "devtools/installation/install_run.h"

#include <algorithm>

#include "base/log.h"
#include "devtools/core/setting_keys.h"
#include "devtools/core/store.h"
#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/installation/package_managers.h"
#include "devtools/installation/private_installers.h"
#include "devtools/workspace/open_workspace.h"

namespace devtools {
namespace {

base::Json failureEntry(const dependencySpec& entry, const std::string& error) {
  return base::Json::object({{"name", entry.Name}, {"error", error}, {"optional", entry.Optional}});
}

// The private installer first: it needs no privileges and gives the newest
// version. The system package manager is the fallback where allowed.
base::Error installOne(const base::ContextPtr& ctx, jobState& job, const loadedState& state,
                       const packageManager& manager, bool systemAllowed, const dependencySpec& entry) {
  if (!entry.Private.empty()) {
    base::Error err = installPrivateDependency(ctx, job, state, entry);
    if (!err || entry.Packages.empty() || !systemAllowed) return err;
    job.logf("private installation of {} failed ({}); trying the system package manager", entry.Name, err.text());
    return installSystemDependency(ctx, job, manager, entry);
  }
  if (!systemAllowed) return base::Error::make("system package manager installation is disabled");
  return installSystemDependency(ctx, job, manager, entry);
}

}  // namespace

installJobOutcome installMissingDependencies(const base::ContextPtr& ctx, jobState& job, const loadedState& state,
                                             const std::vector<std::string>& names, bool force,
                                             std::string_view readyMessage) {
  job.setPhase("detecting", "Detecting Developer Tools dependencies");
  auto detected = missingDependencies(ctx, workspaceDependencies(state), names, force);
  if (!detected.ok()) return {std::nullopt, detected.error()};
  if (!detected->missing.empty()) return performDependencyInstall(ctx, job, state, detected->missing);
  job.setProgress(1, 1, readyMessage);
  return {base::Json::object({{"dependencies", base::Json(detected->reports)},
                              {"installed", base::Json::array()},
                              {"failed", base::Json::array()},
                              {"already_ready", true}}),
          base::Error()};
}

installJobOutcome performDependencyInstall(const base::ContextPtr& ctx, jobState& job, const loadedState& state,
                                           const std::vector<std::string>& names) {
  auto store = state.currentStore();
  if (!store.ok()) return {std::nullopt, store.error()};
  const dependencyContext dc = workspaceDependencies(state);
  const packageManager manager = detectPackageManager();
  const bool systemAllowed = readSetting(*store, settings::allowSystemPackageManager);
  const auto total = static_cast<int64_t>(names.size());
  job.setProgress(0, total, "Preparing dependency installation");
  base::Json installed = base::Json::array();
  base::Json failed = base::Json::array();
  for (int64_t position = 1; position <= total; position++) {
    if (ctx->done()) return {std::nullopt, ctx->err()};
    const std::string& name = names[static_cast<size_t>(position - 1)];
    auto found = dependencyCatalog().find(name);
    if (found == dependencyCatalog().end())
      return {std::nullopt, base::errorf("unsupported dependency {}", base::quote(name))};
    const dependencySpec& entry = found->second;
    job.setPhase("installing_" + name, "Installing " + name);
    job.logf("dependency {}/{}: {} ({})", position, total, name, entry.Purpose);
    if (base::Error err = installOne(ctx, job, state, manager, systemAllowed, entry)) {
      job.logf("dependency {} failed: {}", name, err.text());
      failed.push_back(failureEntry(entry, err.text()));
      if (!entry.Optional) {
        job.setProgress(position, total, "Required dependency failed: " + name);
        continue;
      }
    } else if (std::string path = resolveDependency(dc, name).path; !path.empty()) {
      installed.push_back(name);
      job.logf("dependency {} ready at {}", name, path);
    } else {
      const std::string error = fmt::format("installer completed but {} is still not discoverable", name);
      job.logf("dependency {} failed: {}", name, error);
      failed.push_back(failureEntry(entry, error));
    }
    job.setProgress(position, total, fmt::format("Processed {} of {} dependencies", position, total));
  }
  const bool requiredFailed =
      std::any_of(failed.begin(), failed.end(), [](const base::Json& entry) { return !entry["optional"].get<bool>(); });
  base::Json result = base::Json::object({{"installed", std::move(installed)},
                                          {"failed", std::move(failed)},
                                          {"dependencies", base::Json(dependencyReport(ctx, dc))},
                                          {"package_manager", manager.name}});
  if (requiredFailed)
    return {std::move(result), base::Error::make("one or more required dependencies could not be installed")};
  return {std::move(result), base::Error()};
}

}  // namespace devtools
