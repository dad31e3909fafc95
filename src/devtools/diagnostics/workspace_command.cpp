// How a tool name becomes an executable for a component: an explicit path,
// a catalogued toolchain (recorded, private or on the search path), a
// project-local node program, or the search path.
#include <map>
#include <string>

#include "base/paths.h"
#include "devtools/core/child_process.h"
#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/diagnostics/checker_runners.h"
#include "devtools/diagnostics/diagnostic_targets.h"
#include "devtools/workspace/open_workspace.h"
#include "devtools/workspace/project_files.h"

namespace devtools {
namespace {

// Tool names that resolve through the toolchain catalogue, with the
// dependency each belongs to.
const std::map<std::string, std::string>& catalogedCommands() {
  static const std::map<std::string, std::string> names = {
      {"go", "go"},         {"gofmt", "go"}, {"gopls", "gopls"},   {"goimports", "goimports"}, {"git", "git"},
      {"rg", "rg"},         {"node", "node"}, {"ruff", "ruff"},    {"python", "python"},       {"python3", "python"},
  };
  return names;
}

}  // namespace

std::string resolveWorkspaceCommand(const loadedState& state, const std::string& name,
                                    const projectComponent& component) {
  if (name.empty()) return {};
  const bool isPath = name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
  if (isPath) {
    base::Result<std::string> path = executablePath(name);
    if (path.ok()) return *path;
  }
  const auto cataloged = catalogedCommands().find(name);
  if (cataloged != catalogedCommands().end()) {
    const resolvedDependency found = resolveDependency(workspaceDependencies(state), cataloged->second);
    if (!found.path.empty()) {
      if (name != "gofmt") return found.path;
      // gofmt ships beside the go executable it belongs to.
      const std::string beside = base::joinPath(base::dirName(found.path), "gofmt");
      if (fileExists(beside)) return beside;
      base::Result<std::string> onPath = lookPath("gofmt");
      return onPath.ok() ? *onPath : std::string();
    }
  }
  const std::string local = localNodeBinary(component.Root, name);
  if (!local.empty()) return local;
  // A path that is not executable was already refused above.
  if (isPath) return {};
  base::Result<std::string> onPath = lookPath(name);
  return onPath.ok() ? *onPath : std::string();
}

}  // namespace devtools
