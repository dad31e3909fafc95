// Registration of the tool catalogue: binds each tool to its handler, or to a
// placeholder that fails cleanly while the tool has none, and aborts on a
// refused registration since the catalogue can never be incomplete.
#include "devtools/core/tool_catalog.h"

#include <cstdlib>
#include <utility>

#include "base/log.h"

namespace devtools {
namespace {

pluginsdk::ToolHandler unavailableHandler(const std::string& name) {
  return [message = name + " is not available yet"](const base::ContextPtr&,
                                                     const base::Json&) -> pluginsdk::ToolOutcome {
    pluginsdk::ToolResult result;
    result.Success = false;
    result.Error = message;
    return {std::move(result), {}};
  };
}

}  // namespace

void registerTools(pluginsdk::ToolPluginBase& registry,
                   const std::map<std::string, pluginsdk::ToolHandler>& handlers) {
  for (const auto& def : toolCatalog()) {
    auto found = handlers.find(def.Name);
    pluginsdk::ToolHandler handler = found != handlers.end() ? found->second : unavailableHandler(def.Name);
    if (base::Error err = registry.AddTool(def, std::move(handler))) {
      base::processLogger().error("devtools.register_tool_failed",
                                  {{"component", "devtools"}, {"tool", def.Name}, {"err", err.text()}});
      std::abort();
    }
  }
}

}  // namespace devtools
