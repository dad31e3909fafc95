// The manage_job tool: lists, inspects, waits for, tails and cancels jobs.
#pragma once

#include <memory>

#include "base/context.h"
#include "base/json.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/services.h"
#include "devtools/core/tool_spec.h"
#include "pluginsdk/plugin.h"

namespace devtools {

// One action on the manager's jobs ("list" by default).
pluginsdk::ToolOutcome manageJob(const base::ContextPtr& ctx, jobManager& jobs, const base::Json& args);

// The tool over the current load's job manager.
toolSpec manageJobTool(std::shared_ptr<developerServices> services);

}  // namespace devtools
