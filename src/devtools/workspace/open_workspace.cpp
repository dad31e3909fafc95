// Loading a root into a workspace record and making it the open one.
#include "devtools/workspace/open_workspace.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/hash.h"
#include "base/paths.h"
#include "devtools/workspace/project_detection.h"
#include "devtools/workspace/workspace_records.h"

namespace devtools {
namespace {

// The cast to unsigned char is required: std::tolower is undefined for negative values, which
// bytes of non-ASCII text can have where char is signed.
std::string lowerCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// realpath needs every element of the path to exist. A missing one is reported as notFound so that
// callers can tell it from other failures, which stay generic.
base::Result<std::string> resolveSymlinks(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) {
    return base::errorfKind(errno == ENOENT ? base::ErrorKind::notFound : base::ErrorKind::generic, "lstat {}: {}",
                            path, std::strerror(errno));
  }
  return std::string(buf);
}

}  // namespace

// With no workspace open, hasWorkspace and languages keep their defaults and only the store is
// handed over.
dependencyContext workspaceDependencies(const loadedState& state) {
  dependencyContext dc;
  dc.store = state.store;
  if (state.workspace) {
    dc.hasWorkspace = true;
    dc.languages = state.workspace->Languages;
  }
  return dc;
}

base::Result<workspaceState> loadWorkspace(const loadedState& state, const std::string& root) {
  auto absolute = base::absPath(base::expandHome(root));
  if (!absolute.ok()) return absolute.error();
  auto resolved = resolveSymlinks(*absolute);
  if (!resolved.ok()) return base::wrap(resolved.error(), "resolve workspace root");
  struct stat st {};
  if (::stat(resolved->c_str(), &st) != 0) return base::errorf("stat {}: {}", *resolved, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return base::errorf("workspace root is not a directory: {}", *resolved);
  auto store = state.currentStore();
  if (!store.ok()) return store.error();

  workspaceState workspace;
  // Symbolic links are resolved before hashing, so two routes to one directory give one ID. Letter
  // case is folded for the hash only: /Work/App and /work/app share an ID, while Root keeps its
  // spelling.
  workspace.ID = base::stableID({lowerCase(base::cleanPath(*resolved))});
  auto stored = workspaceRecordByID(**store, workspace.ID);
  if (stored.ok()) {
    // A record stored with generation 4 is loaded as 5. Only notFound starts at 1; any other read
    // error ends the load, since restarting the count would break its order.
    workspace.Generation = stored->Generation + 1;
  } else if (stored.error().is(base::ErrorKind::notFound)) {
    workspace.Generation = 1;
  } else {
    return stored.error();
  }
  workspace.Root = *resolved;
  workspace.OpenedAt = base::Time::now();
  // Detection reads workspace.Root, so Root must be set before this call.
  if (base::Error err = detectWorkspace(workspace)) return err;
  std::string detection;
  base::JsonWriter w(detection);
  writeJson(w, workspace);
  // Checked before saving, so a record that failed to serialize never reaches the store.
  if (w.error()) return w.error();
  if (base::Error err = saveWorkspace(**store, workspace.ID, workspace.Root, workspace.Generation, detection)) {
    return err;
  }
  return workspace;
}

base::Error setWorkspace(const base::ContextPtr& ctx, developerServices& services, const workspaceState* workspace,
                         bool forceWatch, const workspaceExtensions& extensions) {
  if (workspace == nullptr) return base::Error::make("workspace is nil");
  // Publishing comes first because the hook gets a snapshot taken afterwards. If the hook then
  // fails, its error is returned but the workspace stays published.
  if (base::Error err = services.publishWorkspace(std::make_shared<const workspaceState>(*workspace))) return err;
  if (!extensions.opened) return {};
  return extensions.opened(ctx, *services.snapshot(), forceWatch);
}

}  // namespace devtools
