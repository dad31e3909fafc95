// The application's tool catalogue: the twenty tools offered to the host's
// agent in registration order, assembled from what the features offer, with
// the definitions of tools whose feature is not built yet answering that
// they are not available yet. The catalogue is fixed for the life of the
// process.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "devtools/core/tool_spec.h"
#include "pluginsdk/records.h"
#include "pluginsdk/tool_plugin_base.h"

namespace devtools {

// The twenty tool names in registration order.
const std::vector<std::string_view>& catalogueOrder();

// Definitions of the catalogued tools no feature offers yet.
std::vector<pluginsdk::ToolDef> pendingToolDefinitions();

// The offered tools in catalogue order, a catalogued tool that no feature
// offers answering "<name> is not available yet". Fails for a tool outside
// the catalogue, a tool offered twice, or one both offered and pending.
base::Result<std::vector<toolSpec>> assembleCatalogue(std::vector<toolSpec> offered);

// Adds the tools to the registry in order. A registration the registry
// refuses is a programming error: it is logged and the process aborts.
void registerTools(pluginsdk::ToolPluginBase& registry, const std::vector<toolSpec>& tools);

}  // namespace devtools
