// Python's compiler reports a syntax error as a traceback block
//   File "app.py", line 3
//     return (x +* 2)
//                ^
//   SyntaxError: invalid syntax
// which the line parser cannot read; this turns each such block into one
// "app.py:3:20: SyntaxError: invalid syntax" line and keeps every other
// line.
#pragma once

#include <string>
#include <string_view>

namespace devtools {

// The column is Python's own: the caret's place in the quoted line (in
// characters, 1-based), plus the indentation Python strips before quoting
// it, read from line N of the file (a relative name is read from `dir`).
// When the file's line is not the quoted one (changed or unreadable), the
// caret's place in the quoted text counts alone; without a caret line, the
// line has no column. A block that never reaches its error line is kept as
// it was.
std::string pythonCompileOutput(std::string_view output, std::string_view dir = {});

}  // namespace devtools
