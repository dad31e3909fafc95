// Reads what gofmt -d prints for one file: a unified diff from the file as
// it is ("-" lines) to the file as gofmt would write it ("+" lines).
#pragma once

#include <cstdint>
#include <string_view>

namespace devtools {

// The first line of the file as it is now that gofmt would change: the
// first removed line of the first hunk, or, when that hunk begins by only
// adding lines, the line they would go before (the hunk's last line when
// they would go after all of it). 1 when the text holds no hunk.
int64_t gofmtFirstChangedLine(std::string_view diff);

}  // namespace devtools
