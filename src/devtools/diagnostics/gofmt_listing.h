// Reads what gofmt -l prints: the name of each file whose formatting
// differs, one a line, exactly as it was given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace devtools {

// The files of `given` that the listing names, in the order given. A line
// that names no given file is ignored. A given name holding a line feed
// cannot be told apart in a listing, so it is always among the result (the
// per-file check then settles it).
std::vector<std::string> gofmtListedFiles(std::string_view listing, const std::vector<std::string>& given);

}  // namespace devtools
