// The code quality tools: apply_code_action and run_quality_scan.
#pragma once

#include <memory>
#include <vector>

#include "devtools/core/services.h"
#include "devtools/core/tool_spec.h"

namespace devtools {

std::vector<toolSpec> qualityTools(std::shared_ptr<developerServices> services);

}  // namespace devtools
