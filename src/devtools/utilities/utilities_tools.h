// The utilities feature's tools: request_api and run_utility. Neither needs
// anything a load opened.
#pragma once

#include <vector>

#include "devtools/core/tool_spec.h"

namespace devtools {

std::vector<toolSpec> utilitiesTools();

}  // namespace devtools
