// The application's tool catalogue: the twenty tools offered to the host's
// agent in registration order, assembled from what the features offer. The
// catalogue is fixed for the life of the process.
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

// The offered tools in catalogue order. Fails for a catalogued tool no
// feature offers, a tool outside the catalogue, or a tool offered twice.
base::Result<std::vector<toolSpec>> assembleCatalogue(std::vector<toolSpec> offered);

// Adds the tools to the registry in order. A registration the registry
// refuses is a programming error: it is logged and the process aborts.
void registerTools(pluginsdk::ToolPluginBase& registry, const std::vector<toolSpec>& tools);

}  // namespace devtools
