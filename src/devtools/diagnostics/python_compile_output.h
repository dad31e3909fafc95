// Python's compiler reports a syntax error as a traceback block
//   File "app.py", line 3
//     def f(:
//           ^
//   SyntaxError: invalid syntax
// which the line parser cannot read; this turns each such block into one
// "app.py:3: SyntaxError: invalid syntax" line and keeps every other line.
#pragma once

#include <string>
#include <string_view>

namespace devtools {

std::string pythonCompileOutput(std::string_view output);

}  // namespace devtools
