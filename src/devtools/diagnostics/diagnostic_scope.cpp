// Scope of a diagnostic run: path entries from its resolved targets, the
// checkers that ran over each component, and which open findings that
// covers.
#include "devtools/diagnostics/diagnostic_scope.h"

#include <algorithm>

#include "base/paths.h"
#include "base/result.h"
#include "devtools/workspace/project_files.h"

namespace devtools {
namespace {

bool holds(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void addOnce(std::vector<std::string>& list, const std::string& value) {
  if (!holds(list, value)) list.push_back(value);
}

// Whether a root entry ("" or "dir/") lies above the path.
bool rootCovers(std::string_view root, std::string_view path) { return root.empty() || path.starts_with(root); }

// Whether the source ran over this root, cleanly or not.
bool ranHere(const componentCheckers& c, std::string_view source) {
  return holds(c.clean, source) || holds(c.failed, source);
}

}  // namespace

std::vector<std::string> diagnosticScope(const workspaceState& workspace,
                                         const std::vector<std::string>& absoluteTargets) {
  std::vector<std::string> scope;
  for (const std::string& target : absoluteTargets) {
    base::Result<std::string> rel = base::relPath(workspace.Root, target);
    if (!rel.ok() || base::relativePathLeavesBase(*rel)) continue;
    std::string entry = std::move(*rel);
    if (directoryExists(target)) {
      if (entry == ".") {
        entry.clear();  // the root covers every path
      } else {
        if (entry.ends_with('/')) entry.pop_back();
        entry += '/';
      }
    }
    scope.push_back(std::move(entry));
  }
  return scope;
}

std::optional<std::string> componentScopeRoot(const workspaceState& workspace, const projectComponent& component) {
  base::Result<std::string> rel = base::relPath(workspace.Root, component.Root);
  if (!rel.ok() || base::relativePathLeavesBase(*rel)) return std::nullopt;
  std::string entry = std::move(*rel);
  if (entry == ".") return std::string();
  if (entry.ends_with('/')) entry.pop_back();
  return entry + '/';
}

diagnosticRunScope diagnosticRunScopeFor(const workspaceState& workspace,
                                         const std::vector<std::string>& absoluteTargets) {
  diagnosticRunScope scope;
  scope.paths = diagnosticScope(workspace, absoluteTargets);
  for (const projectComponent& component : workspace.Components) addComponentCheckers(scope, workspace, component, {});
  return scope;
}

void addComponentCheckers(diagnosticRunScope& scope, const workspaceState& workspace,
                          const projectComponent& component, const std::vector<checkerRun>& checkers) {
  std::optional<std::string> root = componentScopeRoot(workspace, component);
  if (!root) return;
  auto entry = std::find_if(scope.components.begin(), scope.components.end(),
                            [&](const componentCheckers& c) { return c.root == *root; });
  if (entry == scope.components.end()) {
    scope.components.push_back({*root, {}, {}});
    entry = std::prev(scope.components.end());
  }
  for (const checkerRun& run : checkers) addOnce(run.clean ? entry->clean : entry->failed, run.source);
}

bool anyCheckerClean(const diagnosticRunScope& scope) {
  return std::any_of(scope.components.begin(), scope.components.end(), [](const componentCheckers& c) {
    return std::any_of(c.clean.begin(), c.clean.end(),
                       [&](const std::string& source) { return !holds(c.failed, source); });
  });
}

bool ranCleanly(const std::vector<checkerRun>& checkers, std::string_view source) {
  bool ran = false;
  for (const checkerRun& run : checkers) {
    if (run.source != source) continue;
    if (!run.clean) return false;
    ran = true;
  }
  return ran;
}

bool pathsCover(const std::vector<std::string>& paths, std::string_view path) {
  if (paths.empty()) return true;
  for (const std::string& entry : paths) {
    if (entry.empty()) return true;  // the workspace root
    if (entry.back() == '/' ? path.starts_with(entry) : path == entry) return true;
  }
  return false;
}

bool scopeCovers(const diagnosticRunScope& scope, std::string_view source, std::string_view path) {
  if (!pathsCover(scope.paths, path)) return false;
  // The deepest component above the path where the source ran decides.
  const componentCheckers* decides = nullptr;
  bool owned = false;
  for (const componentCheckers& c : scope.components) {
    if (!rootCovers(c.root, path)) continue;
    owned = true;
    if (ranHere(c, source) && (!decides || c.root.size() > decides->root.size())) decides = &c;
  }
  if (decides) return !holds(decides->failed, source);
  if (owned) return false;  // the components above it never ran the source
  bool cleanSomewhere = false;
  for (const componentCheckers& c : scope.components) {
    if (holds(c.failed, source)) return false;
    cleanSomewhere = cleanSomewhere || holds(c.clean, source);
  }
  return cleanSomewhere;
}

}  // namespace devtools
