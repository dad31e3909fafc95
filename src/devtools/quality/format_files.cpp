// The files a formatter is handed: the shared tree walk with the ignored
// project directories as its only rule, over the workspace.
#include "devtools/quality/format_files.h"

#include <sys/stat.h>

#include "devtools/workspace/project_files.h"

namespace devtools {

std::vector<std::string> formatterFiles(const base::ContextPtr& ctx, std::string_view workspaceRoot,
                                        const std::vector<std::string>& targets,
                                        const std::vector<std::string_view>& extensions) {
  treeFileCollector files(workspaceRoot, treeWalkRules{.extensions = extensions});
  for (const std::string& target : targets) {
    struct stat st {};
    if (directoryExists(target)) {
      files.walk(ctx, target);
    } else if (::stat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
      files.add(target);
    }
    // A FIFO, device or socket is never handed out: a formatter reading one
    // would wait on it until its time limit.
  }
  return files.take();
}

}  // namespace devtools
