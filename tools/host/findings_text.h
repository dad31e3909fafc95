// The readable form of findings, in the compiler convention that editors,
// reviewdog's errorformat and people already read:
//
//   main.go:6:2: error: fmt.Printf format %d has arg "text" of wrong type string [go-vet printf] (new)
//   2 errors, 0 warnings, 1 new, 0 resolved in 979 ms
//
// A failed job shows its error and the last lines of its log instead of the
// whole log.
#pragma once

#include <string>

#include "base/json.h"
#include "host/findings_report.h"

namespace host {

// How many lines of a failed job's log are shown.
inline constexpr size_t failedLogLines = 20;

// `colour` wraps severities and the new mark in terminal colours.
std::string findingsText(const FindingsReport& report, bool colour);

// One finding as one line, without its end of line.
std::string findingLine(const base::Json& diagnostic, bool isNew, bool colour);

// The last `count` lines of `log`, each indented.
std::string logTail(const std::string& log, size_t count);

}  // namespace host
