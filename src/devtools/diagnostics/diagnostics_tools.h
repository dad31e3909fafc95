// The diagnostics feature's tools (run_diagnostics) and what it shows other
// features of the findings history.
#pragma once

#include <memory>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "devtools/core/services.h"
#include "devtools/core/tool_spec.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

std::vector<toolSpec> diagnosticsTools(std::shared_ptr<developerServices> services);

// The open findings of the workspace as a list of records (null when none),
// as inspect_workspace's "diagnostics" section shows them.
base::Result<base::Json> openFindingsSection(const loadedState& state, const workspaceState& workspace);

}  // namespace devtools
