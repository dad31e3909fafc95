// Whether a number read as a double keeps the value its text states: the
// writer writes a double in its shortest round-trip form, and that form
// states a decimal value that may differ from the one in the text
// (123456789012345678 reads back as 123456789012345680).
#pragma once

#include <string_view>

namespace base::detail {

// True when the shortest round-trip form of `value`, the double read from the
// JSON number `text`, states exactly the decimal value of `text`: 1.0, 1e2,
// 0.1 and 1e23 do; 9007199254740993, 12345678901234567890123 and
// 0.10000000000000000001 do not.
bool doubleKeepsNumber(std::string_view text, double value);

}  // namespace base::detail
