// The quality gate: one job that runs every diagnostic check over the whole
// workspace and then every test task whose program can be found. The gate
// fails when the diagnostics produced no clean result or a test failed;
// findings, even errors, never fail it: they are reported for the agent to
// judge.
#pragma once

#include <optional>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "devtools/core/job_state.h"
#include "devtools/core/services.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// The result map {"diagnostics", "diagnostics_error"?, "tests"?} and the
// gate's error: "quality gate failed: %d test task(s) failed" first, else
// the diagnostics' error.
base::WithError<std::optional<base::Json>> runQualityScanWork(const base::ContextPtr& ctx, const loadedState& state,
                                                              jobState& job, const workspaceState& workspace,
                                                              bool includeTests);

}  // namespace devtools
