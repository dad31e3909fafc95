// The open workspace of the application: loading a root (resolution,
// identity, generation, detection, persistence), making it the open one, and
// the open_workspace and inspect_workspace tools.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/hash.h"
#include "base/log.h"
#include "base/paths.h"
#include "devtools/core/application.h"
#include "devtools/core/argument_readers.h"
#include "devtools/workspace/project_detection.h"

namespace devtools {
namespace {

std::string lowerCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

base::Result<std::string> resolveSymlinks(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) {
    return base::errorfKind(errno == ENOENT ? base::ErrorKind::notFound : base::ErrorKind::generic, "lstat {}: {}",
                            path, std::strerror(errno));
  }
  return std::string(buf);
}

template <typename T>
base::Json genericList(const std::vector<T>& items) {
  if (items.empty()) return nullptr;  // a list never filled
  base::Json list = base::Json::array();
  for (const auto& item : items) {
    auto g = base::recordJson(item);
    list.push_back(g.ok() ? std::move(*g) : base::Json());
  }
  return list;
}

base::Json genericWorkspace(const workspaceState& workspace) {
  auto g = base::recordJson(workspace);
  return g.ok() ? std::move(*g) : base::Json();
}

pluginsdk::ToolOutcome fail(base::Error err) { return {std::nullopt, std::move(err)}; }
pluginsdk::ToolOutcome ok(const base::Json& value) { return {structuredResult(value), base::Error()}; }

}  // namespace

base::Result<workspaceState> developerToolsApplication::currentWorkspace() const {
  std::shared_lock lock(mu_);
  if (!workspace_) return base::Error::make("no workspace is open; call open_workspace with the project root");
  return *workspace_;  // the caller's own copy
}

std::string developerToolsApplication::workspaceID() const {
  std::shared_lock lock(mu_);
  return workspace_ ? workspace_->ID : std::string();
}

dependencyContext developerToolsApplication::dependencies() const {
  dependencyContext dc;
  std::shared_lock lock(mu_);
  dc.store = store_;
  if (workspace_) {
    dc.hasWorkspace = true;
    dc.languages = workspace_->Languages;
  }
  return dc;
}

base::Result<workspaceState> developerToolsApplication::loadWorkspace(const std::string& root) {
  auto absolute = base::absPath(base::expandHome(root));
  if (!absolute.ok()) return absolute.error();
  auto resolved = resolveSymlinks(*absolute);
  if (!resolved.ok()) return base::wrap(resolved.error(), "resolve workspace root");
  struct stat st {};
  if (::stat(resolved->c_str(), &st) != 0) return base::errorf("stat {}: {}", *resolved, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return base::errorf("workspace root is not a directory: {}", *resolved);
  auto store = currentStore();
  if (!store.ok()) return store.error();

  workspaceState workspace;
  workspace.ID = base::stableID({lowerCase(base::cleanPath(*resolved))});
  auto stored = (*store)->workspaceRecordByID(workspace.ID);
  if (stored.ok()) {
    workspace.Generation = stored->Generation + 1;
  } else if (stored.error().is(base::ErrorKind::notFound)) {
    workspace.Generation = 1;
  } else {
    return stored.error();
  }
  workspace.Root = *resolved;
  workspace.OpenedAt = base::Time::now();
  if (base::Error err = detectWorkspace(workspace)) return err;
  std::string detection;
  base::JsonWriter w(detection);
  writeJson(w, workspace);
  if (w.error()) return w.error();
  if (base::Error err = (*store)->saveWorkspace(workspace.ID, workspace.Root, workspace.Generation, detection)) return err;
  return workspace;
}

base::Error developerToolsApplication::setWorkspace(const base::ContextPtr& /*ctx*/, const workspaceState* workspace,
                                                    bool /*forceWatch*/) {
  if (workspace == nullptr) return base::Error::make("workspace is nil");
  {
    std::unique_lock lock(mu_);
    workspace_ = std::make_shared<const workspaceState>(*workspace);
  }
  auto store = currentStore();
  if (!store.ok()) return store.error();
  // Activating the post-edit hooks ("auto_checks"), starting or stopping the
  // watcher ("watch_files" or forceWatch) and the automatic toolchain
  // installation ("auto_install_dependencies") join here with the edit
  // automation, the watcher and the installer.
  return {};
}

pluginsdk::ToolOutcome developerToolsApplication::openWorkspaceTool(const base::ContextPtr& ctx, const base::Json& args) {
  auto workspace = loadWorkspace(stringValue(args, "root", ""));
  if (!workspace.ok()) return fail(workspace.error());
  if (base::Error err = setWorkspace(ctx, &*workspace, boolValue(args, "watch", false))) return fail(err);
  base::Json result = base::Json::object();
  result["workspace"] = genericWorkspace(*workspace);
  result["hooks"] = hookStatus();
  result["message"] = fmt::format("Workspace opened with {} components and {} tasks.", workspace->Components.size(),
                                  workspace->Tasks.size());
  return ok(result);
}

pluginsdk::ToolOutcome developerToolsApplication::inspectWorkspaceTool(const base::ContextPtr& ctx,
                                                                       const base::Json& args) {
  auto current = currentWorkspace();
  if (!current.ok()) return fail(current.error());
  workspaceState workspace = std::move(*current);
  if (boolValue(args, "refresh", false)) {
    auto fresh = loadWorkspace(workspace.Root);
    if (!fresh.ok()) return fail(fresh.error());
    bool watching = false;  // whether a watcher runs now (the watcher arrives with its own work)
    if (base::Error err = setWorkspace(ctx, &*fresh, watching)) return fail(err);
    workspace = std::move(*fresh);
  }
  std::string section = stringValue(args, "section", "overview");
  std::string componentID = stringValue(args, "component_id", "");
  base::Json result = base::Json::object();
  if (section == "overview") {
    result["workspace"] = genericWorkspace(workspace);
    result["hooks"] = hookStatus();
  } else if (section == "components") {
    std::vector<projectComponent> chosen;
    for (const auto& c : workspace.Components) {
      if (componentID.empty() || c.ID == componentID) chosen.push_back(c);
    }
    result["components"] = genericList(chosen);
  } else if (section == "tasks") {
    std::vector<projectTask> chosen;
    for (const auto& t : workspace.Tasks) {
      if (componentID.empty() || t.ComponentID == componentID) chosen.push_back(t);
    }
    result["tasks"] = genericList(chosen);
  } else if (section == "toolchains") {
    std::vector<base::Json> report = dependencyReport(ctx, dependencies());
    result["dependencies"] = report.empty() ? base::Json(nullptr) : base::Json(report);
  } else if (section == "settings") {
    auto store = currentStore();
    if (!store.ok()) return fail(store.error());
    auto settings = (*store)->publicSettings();
    if (!settings.ok()) return fail(settings.error());
    result = std::move(*settings);
  } else if (section == "diagnostics") {
    auto store = currentStore();
    if (!store.ok()) return fail(store.error());
    auto rows = (*store)->openDiagnosticRecords(workspace.ID);
    if (!rows.ok()) return fail(rows.error());
    result["diagnostics"] = genericList(*rows);
  } else {
    return fail(base::errorf("unsupported workspace section {}", base::quote(section)));
  }
  return ok(result);
}

}  // namespace devtools
