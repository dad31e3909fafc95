// Decoders of the JSON reports of ESLint (--format json) and Ruff
// (--output-format json) into findings. They only decode: the runners that
// start the programs decide what a failed command with an undecodable
// report means.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "devtools/diagnostics/diagnostic.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// The trimmed standard output of eslint --format json: an array of file
// reports {"filePath", "messages": [{"ruleId", "severity", "message", "line",
// "column", "endLine", "endColumn"}]}. One finding per message, in order:
// source "eslint", "error" for severity 2 or more, else "warning", code the
// rule id (null gives none). Absent numbers count as 0; numbers must be whole
// and fit 64 bits. A text that is not such an array fails with
// "decode eslint output: ..." and gives no findings.
base::Result<std::vector<diagnostic>> parseESLintReport(const workspaceState& workspace,
                                                        std::string_view stdoutText);

// The trimmed standard output of ruff check --output-format json: an array of
// {"code", "message", "filename", "location": {"row", "column"},
// "end_location": {...}}. One finding per object, source "ruff", always a
// "warning". A text that is not such an array fails with
// "decode ruff output: ..." and gives no findings.
base::Result<std::vector<diagnostic>> parseRuffReport(const workspaceState& workspace, std::string_view stdoutText);

}  // namespace devtools
