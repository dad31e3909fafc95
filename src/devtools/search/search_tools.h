// The code search tool: search_code.
#pragma once

#include <memory>
#include <vector>

#include "devtools/core/services.h"
#include "devtools/core/tool_spec.h"

namespace devtools {

std::vector<toolSpec> searchTools(std::shared_ptr<developerServices> services);

}  // namespace devtools
