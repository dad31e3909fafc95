// The file sets of the whole-component checks.
#include "devtools/diagnostics/component_files.h"

#include <algorithm>

#include "devtools/workspace/project_files.h"

namespace devtools {

const treeWalkRules& goPackageFiles() {
  static const treeWalkRules rules{.extensions = {".go"},
                                   .skippedDirectories = {"testdata"},
                                   .skippedPrefixes = {".", "_"},
                                   .boundaryFiles = {"go.mod"}};
  return rules;
}

const treeWalkRules& pythonSourceFiles() {
  static const treeWalkRules rules{.extensions = {".py"}, .boundaryFiles = {"pyvenv.cfg"}};
  return rules;
}

std::vector<std::string> componentFilesBelow(const base::ContextPtr& ctx, const std::vector<std::string>& targets,
                                             const projectComponent& component, const treeWalkRules& rules) {
  treeFileCollector collector(component.Root, rules);
  if (targets.empty()) {
    collector.walk(ctx, component.Root);
    return collector.take();
  }
  for (const std::string& target : targets) {
    if (directoryExists(target)) collector.walk(ctx, target);
  }
  std::vector<std::string> files = collector.take();
  std::erase_if(
      files, [&](const std::string& file) { return std::find(targets.begin(), targets.end(), file) != targets.end(); });
  return files;
}

}  // namespace devtools
