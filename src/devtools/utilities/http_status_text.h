// Reason phrases of HTTP status codes, for status lines that carry none
// (HTTP/2 and HTTP/3 responses have only the code).
#pragma once

#include <string_view>

namespace devtools {

// The standard reason phrase ("Not Found" for 404); empty for unknown codes.
std::string_view httpStatusText(long code);

}  // namespace devtools
