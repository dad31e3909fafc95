// The version control tools: inspect_vcs (read-only git commands, parsed
// where git's output has a structure) and apply_vcs_action (stage, unstage,
// commit and branch creation, only planned unless the caller turns the dry
// run off). Nothing else is offered: no push, no forced operation, no reset.
#pragma once

#include <memory>
#include <vector>

#include "devtools/core/services.h"
#include "devtools/core/tool_spec.h"

namespace devtools {

std::vector<toolSpec> vcsTools(std::shared_ptr<developerServices> services);

}  // namespace devtools
