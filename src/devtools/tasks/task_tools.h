// The task tools: list_tasks, run_task and run_tests.
#pragma once

#include <memory>
#include <vector>

#include "devtools/core/services.h"
#include "devtools/core/tool_spec.h"

namespace devtools {

std::vector<toolSpec> taskTools(std::shared_ptr<developerServices> services);

}  // namespace devtools
