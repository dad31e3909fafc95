// The domains of run_utility, one function each. Every function gets the
// lowered operation and the trimmed input (and, where the domain takes them,
// the options object) and returns the value of the result's "output" member,
// or the error the tool call fails with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/utilities/utility_regex_budget.h"

namespace devtools {

// The member a domain fills in the result record and its value: "output"
// everywhere except JSON validation, which fills "valid".
struct utilityOutput {
  std::string key;
  base::Json value;
};

// A request frame carries at most 16 MiB, but some operations multiply their
// input (indentation of deep JSON, regular-expression matches and
// replacements). Results that would grow past this are refused before they
// are built: the bus could not carry them anyway, and building them could
// exhaust memory.
inline constexpr std::size_t maxUtilityOutputBytes = 64 * 1024 * 1024;

base::Result<utilityOutput> jsonUtility(std::string_view operation, std::string_view input);
base::Result<base::Json> base64Utility(std::string_view operation, std::string_view input);
base::Result<base::Json> hexUtility(std::string_view operation, std::string_view input);
base::Result<base::Json> urlUtility(std::string_view operation, std::string_view input);
base::Result<base::Json> hashUtility(std::string_view operation, std::string_view input);
base::Result<base::Json> uuidUtility(std::string_view operation, const base::Json& options);
// `given` is the input when the call gave a number (else null): "from_unix"
// takes a number that holds an integer as that integer.
base::Result<base::Json> timeUtility(std::string_view operation, std::string_view input,
                                     const base::Json& given = nullptr);
// Long scans stop with the context's error when it ends, and work past the
// limits ends with "regular expression work exceeded its budget ...".
base::Result<base::Json> regexUtility(const base::ContextPtr& ctx, std::string_view operation, std::string_view input,
                                      const base::Json& options, const regexLimits& limits = {});

}  // namespace devtools
