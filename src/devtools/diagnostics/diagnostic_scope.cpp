// Scope entries of a diagnostic run from its resolved targets.
#include "devtools/diagnostics/diagnostic_scope.h"

#include <sys/stat.h>

#include "base/paths.h"
#include "base/result.h"

namespace devtools {
namespace {

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<std::string> diagnosticScope(const workspaceState& workspace,
                                         const std::vector<std::string>& absoluteTargets) {
  std::vector<std::string> scope;
  for (const std::string& target : absoluteTargets) {
    base::Result<std::string> rel = base::relPath(workspace.Root, target);
    if (!rel.ok() || base::relativePathLeavesBase(*rel)) continue;
    std::string entry = std::move(*rel);
    if (isDirectory(target)) {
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
