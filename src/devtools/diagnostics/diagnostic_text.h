// Text handling shared by the checker output readers: the line reader, and
// normalisation so that a finding's message and fingerprint come out the same
// however the checker spaced or cased them, and so that JSON reports decode
// even when a file name or message carried bytes that are not UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace devtools {

// Calls `onLine` for each line of checker output: lines end at a line feed,
// a carriage return before it is dropped, and a final line needs no line
// feed. A line whose bytes (its line feed counted) do not fit in `limit`
// ends the reading, as a line scanner with that buffer limit stops there.
template <typename OnLine>
void forEachOutputLine(std::string_view text, std::size_t limit, OnLine&& onLine) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (end - pos >= limit) return;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    onLine(line);
    if (nl == std::string_view::npos) return;
    pos = nl + 1;
  }
}

// The text split at runs of white space (ASCII and Unicode) and joined with
// single spaces; no white space remains at either end. Bytes that are not
// UTF-8 are kept as they are.
std::string collapseWhiteSpace(std::string_view text);

// The text in lower case: ASCII letters, and the upper-case letters of the
// Latin, Greek, Cyrillic, Armenian and Georgian blocks and of the full-width
// forms. When the text is not pure ASCII, every byte that starts no valid
// UTF-8 sequence becomes U+FFFD, so the lower-cased form is valid UTF-8.
std::string lowerCaseText(std::string_view text);

// Parses a JSON text the way Go's decoder reads one: a byte that starts no
// valid UTF-8 sequence, or an escaped surrogate without its partner, is read
// as U+FFFD (a NUL byte anywhere is refused by the parser).
base::Result<base::Json> decodeJsonText(std::string_view text);

}  // namespace devtools
