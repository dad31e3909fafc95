// A unified diff of two texts, for formatters that print the text they
// would write instead of a diff of it. Lines are compared whole, line feed
// included; the edit script is Myers' shortest one, found in linear space,
// with a bound on the work per region: a region beyond it is written as
// all its old lines removed and all its new ones added, which is still
// exactly the change, only longer.
#pragma once

#include <string>
#include <string_view>

namespace devtools {

// Lines of unchanged context around each change, as diff -u and git use.
inline constexpr size_t diffContextLines = 3;

// The change from `before` to `after` of the file at `relativePath` as a
// patch git apply takes: the file header (patchFileHeader), then hunks with
// three lines of context, hunks whose context would meet merged, and
// "\ No newline at end of file" after a last line without one. Empty when
// the texts are equal.
std::string unifiedDiff(std::string_view relativePath, std::string_view before, std::string_view after);

}  // namespace devtools
