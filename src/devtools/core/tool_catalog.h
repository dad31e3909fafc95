// The application's tool catalogue: the twenty tools offered to the host's
// agent, and their registration in the tool registry with their handlers.
// The catalogue is fixed for the life of the process.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pluginsdk/plugin.h"
#include "pluginsdk/records.h"
#include "pluginsdk/tool_plugin_base.h"

namespace devtools {

// The twenty tool definitions in registration order.
std::vector<pluginsdk::ToolDef> toolCatalog();

// Adds every tool of the catalogue to `registry`, in order, each bound to the
// handler of the same name in `handlers`. A tool without a handler is still
// registered and answers with a failed result "<name> is not available yet".
// A registration the registry refuses is a programming error: it is logged
// and the process aborts. Handlers named in `handlers` that are not in the
// catalogue are ignored.
void registerTools(pluginsdk::ToolPluginBase& registry,
                   const std::map<std::string, pluginsdk::ToolHandler>& handlers);

}  // namespace devtools
