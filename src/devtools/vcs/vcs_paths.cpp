// Resolving the version control tools' paths inside the workspace.
#include "devtools/vcs/vcs_paths.h"

#include "base/paths.h"
#include "devtools/core/argument_readers.h"
#include "devtools/diagnostics/diagnostic_targets.h"

namespace devtools {

base::Result<std::vector<std::string>> vcsPaths(const workspaceState& workspace, const base::Json& args) {
  return vcsPaths(workspace, stringSliceValue(args, "paths"));
}

base::Result<std::vector<std::string>> vcsPaths(const workspaceState& workspace,
                                                const base::Result<std::vector<std::string>>& requested) {
  if (!requested.ok()) return requested.error();
  base::Result<std::vector<std::string>> resolved = resolveWorkspaceTargets(workspace, *requested);
  if (!resolved.ok()) return resolved.error();
  std::vector<std::string> relative;
  relative.reserve(resolved->size());
  for (const std::string& path : *resolved) {
    base::Result<std::string> rel = base::relPath(workspace.Root, path);
    if (!rel.ok()) return rel.error();
    relative.push_back(std::move(*rel));
  }
  return relative;
}

}  // namespace devtools
