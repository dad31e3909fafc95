// How a tool that starts a job answers: the job's snapshot with its log at
// once in the background, or once the job ended; a call that ends first
// cancels the job and fails with its own error. A job that failed is still a
// successful answer: the snapshot's "status" and "error" tell.
#pragma once

#include "base/context.h"
#include "devtools/core/job_state.h"
#include "pluginsdk/plugin.h"

namespace devtools {

pluginsdk::ToolOutcome jobOutcome(const base::ContextPtr& ctx, jobState& job, bool background);

}  // namespace devtools
