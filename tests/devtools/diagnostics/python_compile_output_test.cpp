// Python's syntax errors as findings at Python's own line and column: the
// reader's table over output captured from python3 -m py_compile (Python
// 3.11) on the files shown, and a real compile of the fixture package whose
// sub-package holds an indented syntax error (run_diagnostics reads the
// same through the line parser in finding_places_test.cpp).
#include "devtools/diagnostics/python_compile_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "devtools/core/child_process.h"
#include "devtools/core/command_runner.h"
#include "diagnostics_app_fixture.h"

namespace devtools {
namespace {

namespace fs = std::filesystem;

class pythonCompileOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = diagnosticstest::makeTempDir("devtools-python-output");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string root_;
};

struct compileCase {
  std::string name;
  std::string file;     // written under the root before reading; none when empty
  std::string content;  // what the file held when Python compiled it
  std::string output;   // what py_compile printed
  std::string want;
};

TEST_F(pythonCompileOutputTest, CapturedCompilerOutput) {
  const std::vector<compileCase> cases = {
      {"an indented line: the indentation Python strips counts", "pkg/sub/bad.py",
       "def f(x):\n    if x:\n        return (x +* 2)\n    return 0\n",
       "  File \"pkg/sub/bad.py\", line 3\n    return (x +* 2)\n               ^\nSyntaxError: invalid syntax\n",
       "pkg/sub/bad.py:3:20: SyntaxError: invalid syntax\n"},
      {"at the top level", "pkg/sub/top.py", "def broken(:\n    pass\n",
       "  File \"pkg/sub/top.py\", line 1\n    def broken(:\n               ^\nSyntaxError: invalid syntax\n",
       "pkg/sub/top.py:1:12: SyntaxError: invalid syntax\n"},
      {"tabs are quoted, not stripped", "pkg/sub/tabs.py", "def g():\n\tif True:\n\t\treturn 1 +\n",
       "  File \"pkg/sub/tabs.py\", line 3\n    \t\treturn 1 +\n    \t\t          ^\nSyntaxError: invalid syntax\n",
       "pkg/sub/tabs.py:3:13: SyntaxError: invalid syntax\n"},
      {"a form feed is stripped like a space", "pkg/sub/ff.py", "x = 1\n\x0c" "def f(:\n  pass\n",
       "  File \"pkg/sub/ff.py\", line 2\n    def f(:\n          ^\nSyntaxError: invalid syntax\n",
       "pkg/sub/ff.py:2:8: SyntaxError: invalid syntax\n"},
      {"columns count characters, as Python does", "pkg/sub/uni.py", "def h():\n    s = \"\xc3\xa9\xc3\xa9\" + = 2\n",
       "  File \"pkg/sub/uni.py\", line 2\n    s = \"\xc3\xa9\xc3\xa9\" + = 2\n                 ^\nSyntaxError: invalid syntax\n",
       "pkg/sub/uni.py:2:18: SyntaxError: invalid syntax\n"},
      {"a caret range starts the column", "pkg/sub/pr.py", "def f():\n    print \"hi\"\n",
       "  File \"pkg/sub/pr.py\", line 2\n    print \"hi\"\n    ^^^^^^^^^^\n"
       "SyntaxError: Missing parentheses in call to 'print'. Did you mean print(...)?\n",
       "pkg/sub/pr.py:2:5: SyntaxError: Missing parentheses in call to 'print'. Did you mean print(...)?\n"},
      {"a message that names another line", "pkg/sub/tq.py", "s = \"\"\"never closed\nx = 1\n",
       "  File \"pkg/sub/tq.py\", line 1\n    s = \"\"\"never closed\n        ^\n"
       "SyntaxError: unterminated triple-quoted string literal (detected at line 2)\n",
       "pkg/sub/tq.py:1:5: SyntaxError: unterminated triple-quoted string literal (detected at line 2)\n"},
      {"the file changed since: the caret counts alone", "pkg/sub/bad.py", "def f(x):\n    return 0\n",
       "  File \"pkg/sub/bad.py\", line 3\n    return (x +* 2)\n               ^\nSyntaxError: invalid syntax\n",
       "pkg/sub/bad.py:3:12: SyntaxError: invalid syntax\n"},
      {"the file is gone: the caret counts alone", "", "",
       "  File \"pkg/sub/gone.py\", line 3\n    return (x +* 2)\n               ^\nSyntaxError: invalid syntax\n",
       "pkg/sub/gone.py:3:12: SyntaxError: invalid syntax\n"},
      {"no quoted line: no column", "", "",
       "  File \"/abs/nul.py\", line 1\nSyntaxError: source code string cannot contain null bytes\n",
       "/abs/nul.py:1: SyntaxError: source code string cannot contain null bytes\n"},
      // What py_compile prints for an IndentationError names the file
      // without its directory; it stays as it is.
      {"py_compile's own form", "", "", "Sorry: IndentationError: unexpected indent (indent.py, line 3)",
       "Sorry: IndentationError: unexpected indent (indent.py, line 3)\n"},
      {"a block without its error line is kept", "", "",
       "  File \"a.py\", line 3\n    x = (\n        ^\nsomething else\n",
       "  File \"a.py\", line 3\n    x = (\n        ^\nsomething else\n"},
      {"lines around blocks are kept",
       "", "", "before\n  File \"/abs/t.py\", line 1\n    def broken(:\n               ^\nSyntaxError: invalid syntax\nafter\n",
       "before\n/abs/t.py:1:12: SyntaxError: invalid syntax\nafter\n"},
  };
  for (const compileCase& c : cases) {
    if (!c.file.empty()) diagnosticstest::writeTreeFile(root_, c.file, c.content);
    EXPECT_EQ(pythonCompileOutput(c.output, root_), c.want) << c.name;
  }
}

TEST_F(pythonCompileOutputTest, RealCompileOfASubPackageGivesPythonsColumn) {
  base::Result<std::string> python = lookPath("python3");
  ASSERT_TRUE(python.ok()) << "python3 is not on the search path";
  fs::copy(fs::path(DEVTOOLS_DIAGNOSTICS_TESTDATA_DIR) / "python-syntax", root_, fs::copy_options::recursive);
  const std::string broken = root_ + "/pkg/sub/broken.py";
  base::WithError<commandResult> run = runCommand(base::background(), nullptr, *python, {"-m", "py_compile", broken},
                                                  root_, nullptr, std::chrono::seconds(60), 0);
  EXPECT_EQ(run.value.ExitCode, 1) << run.value.Stderr;
  // Line 5 is indented by four spaces; its ">*" is at column 40.
  EXPECT_EQ(pythonCompileOutput(run.value.Stdout + "\n" + run.value.Stderr, root_),
            "\n" + broken + ":5:40: SyntaxError: invalid syntax\n");
}

}  // namespace
}  // namespace devtools
