// Checkers whose reports overlap: go test runs part of go vet while it
// builds a package's test and prints vet's findings as its own build
// output. Such a finding is kept once, under the checker that owns it.
#pragma once

#include <vector>

#include "devtools/diagnostics/diagnostic.h"

namespace devtools {

// The findings without those that repeat a finding of the owning checker
// (same file, start position and message); order kept. A repeat whose owner
// did not run, or did not report it, stays.
std::vector<diagnostic> withoutOverlappingReports(std::vector<diagnostic> findings);

}  // namespace devtools
