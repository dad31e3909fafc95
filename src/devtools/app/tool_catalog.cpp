// Assembling and registering the catalogue. A name misspelt in a feature
// fails the assembly instead of silently leaving its tool without a handler.
#include "devtools/app/tool_catalog.h"

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "base/log.h"

namespace devtools {

// The views point at string literals, which last as long as the process, so callers may keep them.
const std::vector<std::string_view>& catalogueOrder() {
  static const std::vector<std::string_view> names = {
      "devtools_info",       "install_app",       "open_workspace",      "inspect_workspace", "configure_workspace",
      "search_code",         "run_diagnostics",   "apply_code_action",   "list_tasks",        "run_task",
      "run_tests",           "manage_job",        "inspect_vcs",         "apply_vcs_action",  "manage_dependencies",
      "run_quality_scan",    "request_api",       "run_utility",         "configure_automation",
      "automation_status",
  };
  return names;
}

base::Result<std::vector<toolSpec>> assembleCatalogue(std::vector<toolSpec> offered) {
  std::map<std::string, toolSpec, std::less<>> byName;
  for (toolSpec& spec : offered) {
    // Copied first because emplace may consume the spec even when it refuses the duplicate, and
    // the error still needs the name.
    std::string name = spec.definition.Name;
    if (!byName.emplace(name, std::move(spec)).second) return base::errorf("tool {} is offered twice", name);
  }
  std::vector<toolSpec> ordered;
  // The result follows this order whatever order the features offered their tools in. Each match
  // is erased, so what remains in the map afterwards is just the tools outside the catalogue. A
  // tool offered as "run_taks" is therefore reported here first, as run_task having no definition.
  for (std::string_view name : catalogueOrder()) {
    auto found = byName.find(name);
    if (found == byName.end()) return base::errorf("catalogued tool {} has no definition", name);
    ordered.push_back(std::move(found->second));
    byName.erase(found);
  }
  // Names one leftover only, the first in byte order.
  if (!byName.empty()) return base::errorf("tool {} is not in the catalogue", byName.begin()->first);
  return ordered;
}

void registerTools(pluginsdk::ToolPluginBase& registry, const std::vector<toolSpec>& tools) {
  for (const toolSpec& tool : tools) {
    if (base::Error err = registry.AddTool(tool.definition, tool.handler)) {
      // Logged before the abort, which runs no destructors or exit handlers that could report it
      // later.
      base::processLogger().error("devtools.register_tool_failed",
                                  {{"component", "devtools"}, {"tool", tool.definition.Name}, {"err", err.text()}});
      std::abort();
    }
  }
}

}  // namespace devtools
