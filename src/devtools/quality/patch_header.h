// The lines that open one file's changes in a patch that git apply and
// patch -p1 take: "diff --git a/<path> b/<path>", then "--- a/<path>" and
// "+++ b/<path>", the path relative to the directory the patch applies in.
#pragma once

#include <string>
#include <string_view>

namespace devtools {

// The three header lines of a change to `relativePath`, each ending in a
// line feed. A name with a double quote, a backslash or a control byte is
// written in double quotes with C escapes, as git writes it; a name with a
// blank gets a tab after it on the "---" and "+++" lines, as git writes it,
// so that patch reads the whole name.
std::string patchFileHeader(std::string_view relativePath);

}  // namespace devtools
