// Opening a workspace: resolving and identifying a project root, detecting
// it, persisting the detection, and making it the open workspace of the
// current load; plus what toolchain resolution needs from a load.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/core/services.h"
#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// What making a workspace the open one sets off beyond publishing it, and
// what the workspace tools show of the features above this one (post-edit
// hooks, the watcher, the findings history). The composition root fills
// them in; an empty one does nothing and shows nothing.
struct workspaceExtensions {
  // After the workspace was published: activate hooks, start or stop the
  // watcher ("watch_files" or forceWatch), start toolchain installation.
  std::function<base::Error(const base::ContextPtr&, const loadedState&, bool forceWatch)> opened;
  // The "hooks" map shown by open_workspace and the overview.
  std::function<base::Json(const loadedState&)> automationStatus;
  // Whether a workspace watcher runs now (a refresh keeps it running).
  std::function<bool()> watching;
  // The open findings of the workspace, as the "diagnostics" section lists them.
  std::function<base::Result<base::Json>(const loadedState&, const workspaceState&)> openFindings;
};

// Resolves the root (home expansion, absolute, symbolic links), checks that
// it is a directory, identifies it, detects it and persists the detection
// with the next generation. Does not open it.
base::Result<workspaceState> loadWorkspace(const loadedState& state, const std::string& root);

// Makes the record the open workspace and applies its side effects.
base::Error setWorkspace(const base::ContextPtr& ctx, developerServices& services, const workspaceState* workspace,
                         bool forceWatch, const workspaceExtensions& extensions);

// What toolchain resolution needs from a load: the store and the open
// workspace's languages.
dependencyContext workspaceDependencies(const loadedState& state);

}  // namespace devtools
