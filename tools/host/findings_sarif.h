// Findings as one SARIF 2.1.0 log, for code scanning uploads and reviewdog:
// one run per checker source, rules from the finding codes (the source's
// name for findings without one), locations relative to the workspace root
// through the %SRCROOT% base, the fingerprint in partialFingerprints and
// "new" or "unchanged" as the baseline state when the history told which.
// Without any finding the log holds one empty run of "developer-tools".
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "host/findings_report.h"

namespace host {

inline constexpr std::string_view sarifFingerprintKey = "devtoolsFingerprint/v1";

base::Json sarifLog(const std::vector<FindingsReport>& reports);

// A path as a relative URI reference: every byte outside the unreserved
// set and "/" percent-encoded.
std::string uriPath(std::string_view path);

}  // namespace host
