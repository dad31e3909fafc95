// The workspace tools: open_workspace and inspect_workspace.
#pragma once

#include <memory>
#include <vector>

#include "devtools/core/services.h"
#include "devtools/core/tool_spec.h"
#include "devtools/workspace/open_workspace.h"

namespace devtools {

std::vector<toolSpec> workspaceTools(std::shared_ptr<developerServices> services, workspaceExtensions extensions);

}  // namespace devtools
