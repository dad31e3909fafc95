// The dependency tool, manage_dependencies: lists, explains and audits the
// dependencies of the workspace's components with each ecosystem's own
// commands, and plans or runs additions, removals and updates.
#pragma once

#include <memory>
#include <vector>

#include "devtools/core/services.h"
#include "devtools/core/tool_spec.h"
#include "devtools/projectdeps/dependency_plan.h"

namespace devtools {

std::vector<toolSpec> projectDependencyTools(std::shared_ptr<developerServices> services);

}  // namespace devtools
