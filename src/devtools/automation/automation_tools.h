// The automation tools: configure_automation switches the post-edit checks
// on or off and sets their mode, policy and delay; automation_status shows
// them with the latest automatic checks.
#pragma once

#include <memory>
#include <vector>

#include "devtools/automation/edit_automation.h"
#include "devtools/core/services.h"
#include "devtools/core/tool_spec.h"

namespace devtools {

std::vector<toolSpec> automationTools(std::shared_ptr<developerServices> services,
                                      std::shared_ptr<editAutomation> automation);

}  // namespace devtools
