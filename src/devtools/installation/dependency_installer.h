// The toolchain installer of a running application: the automatic
// installation started when an application opens, the install_app tool's
// actions, and the state devtools_info shows. At most one installation job
// is queued or running at a time; the check and the start happen under one
// lock so that two callers cannot both start one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/core/services.h"
#include "pluginsdk/plugin.h"

namespace devtools {

// The decoded install_app arguments; a "dependencies" value that is not a
// list of texts fails the call only when it would be used.
struct installAppArgs {
  std::string action;
  base::Result<std::vector<std::string>> dependencies = std::vector<std::string>{};
  bool force = false;
  int64_t logCursor = 0;
};

class dependencyInstaller {
 public:
  explicit dependencyInstaller(std::shared_ptr<developerServices> services);

  // Starts installing what the open workspace lacks, unless an installation
  // is already queued or running; does nothing without a job manager. The
  // job runs on its own context.
  void startAutomaticDependencyInstall(const base::ContextPtr& ctx);

  // The snapshot (whole log) of this process's queued or running
  // installation, or {"status": "idle"}; null when no job manager is loaded.
  base::Json installationState(const loadedState& state);

  // install_app: "install" starts an installation (or shows the one under
  // way), "status" reports, "cancel" cancels the one under way.
  pluginsdk::ToolOutcome installApp(const base::ContextPtr& ctx, const installAppArgs& args);

 private:
  std::mutex installMu_;  // held while checking for a running installation and starting one
  std::shared_ptr<developerServices> services_;
};

}  // namespace devtools
