// The work of a dependency installation job: finding what is missing and
// installing it name by name, with the job's phase, progress and log telling
// how far it got.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/core/job_state.h"
#include "devtools/core/services.h"

namespace devtools {

// The kind of every installation job; at most one is queued or running.
inline constexpr std::string_view dependencyInstallJobKind = "dependency_install";

using installJobOutcome = base::WithError<std::optional<base::Json>>;

// Detects which of `names` (the workspace's desired ones when empty) are
// missing, or all of them with `force`, and installs those. When nothing is
// missing the job ends with `readyMessage` and an "already_ready" result.
installJobOutcome installMissingDependencies(const base::ContextPtr& ctx, jobState& job, const loadedState& state,
                                             const std::vector<std::string>& names, bool force,
                                             std::string_view readyMessage);

// Installs each catalogued name in turn: its private installer (falling back
// to the system package manager when that is allowed and the entry has
// packages) or the system package manager. A failed name does not stop the
// others; a failed required one fails the job, which keeps its result.
installJobOutcome performDependencyInstall(const base::ContextPtr& ctx, jobState& job, const loadedState& state,
                                           const std::vector<std::string>& names);

}  // namespace devtools
