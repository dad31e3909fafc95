// The perception that reports an automatic check's outcome to the host: when
// it is news under the notification policy, and what it says.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "devtools/automation/edit_automation.h"

namespace devtools {

// Perceptions carry at most this many findings.
inline constexpr size_t perceptionDiagnosticsLimit = 25;

// The perception for a diagnostics result under `policy` ("always",
// "problems", anything else meaning "changes"); nothing when the policy
// does not call the outcome news.
std::optional<base::Json> diagnosticPerception(const base::Json& result, const checkTrigger& trigger,
                                               const std::string& policy);

}  // namespace devtools
