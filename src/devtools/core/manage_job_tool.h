// The manage_job tool: list, inspect, wait for, tail and cancel jobs.
#pragma once

#include "base/context.h"
#include "base/json.h"
#include "devtools/core/job_manager.h"
#include "pluginsdk/plugin.h"

namespace devtools {

pluginsdk::ToolOutcome manageJob(const base::ContextPtr& ctx, jobManager& jobs, const base::Json& args);

}  // namespace devtools
