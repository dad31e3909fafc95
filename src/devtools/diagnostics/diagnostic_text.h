// Text normalisation for findings: checker output is arbitrary bytes, but a
// finding's message and fingerprint must come out the same however the
// checker spaced or cased them, and JSON reports must decode even when a
// file name or message carried bytes that are not UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace devtools {

// The text split at runs of white space (ASCII and Unicode) and joined with
// single spaces; no white space remains at either end. Bytes that are not
// UTF-8 are kept as they are.
std::string collapseWhiteSpace(std::string_view text);

// The text in lower case: ASCII letters, and the upper-case letters of the
// Latin, Greek, Cyrillic, Armenian and Georgian blocks and of the full-width
// forms. When the text is not pure ASCII, every byte that starts no valid
// UTF-8 sequence becomes U+FFFD, so the lower-cased form is valid UTF-8.
std::string lowerCaseText(std::string_view text);

// A JSON text prepared for the strict parser: every byte that starts no
// valid UTF-8 sequence becomes U+FFFD, and inside strings an escaped
// surrogate that has no partner becomes the escape of U+FFFD. Well-formed
// JSON is returned unchanged.
std::string jsonTextForDecoding(std::string_view text);

// Parses a JSON text the way Go's decoder reads one: repaired as above, and
// refused when it holds a NUL byte anywhere (never valid JSON, but the
// strict parser would take it for the end of the input and ignore the rest).
base::Result<base::Json> decodeJsonText(std::string_view text);

}  // namespace devtools
