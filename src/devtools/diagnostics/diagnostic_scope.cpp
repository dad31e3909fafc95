// Scope entries of a diagnostic run from its resolved targets.
#include "devtools/diagnostics/diagnostic_scope.h"

#include "base/paths.h"
#include "base/result.h"
#include "devtools/workspace/project_files.h"

namespace devtools {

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

}  // namespace devtools
