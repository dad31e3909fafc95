// Compiling the patterns of the "regex" utility domain with RE2: Go's
// (?<name>) group syntax, Go's wording of syntax errors, and bounds on what
// a hostile pattern may cost before or while it runs.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string_view>

#include "base/result.h"

namespace devtools {

// The compiled pattern, or "error parsing regexp: <what>: `<where>`". A
// pattern too costly to parse or to extract groups with is refused as
// "expression too large".
base::Result<std::unique_ptr<RE2>> compileUtilityPattern(std::string_view pattern);

}  // namespace devtools
