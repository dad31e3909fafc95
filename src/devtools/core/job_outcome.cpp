#include "devtools/core/job_outcome.h"

#include "devtools/core/argument_readers.h"
#include "devtools/core/job_manager.h"

namespace devtools {

pluginsdk::ToolOutcome jobOutcome(const base::ContextPtr& ctx, jobState& job, bool background) {
  if (background) return {structuredResult(job.snapshot(true, 0)), base::Error()};
  base::WithError<base::Json> waited = waitForJobContext(ctx, job);
  if (waited.error) return {std::nullopt, waited.error};
  return {structuredResult(waited.value), base::Error()};
}

}  // namespace devtools
