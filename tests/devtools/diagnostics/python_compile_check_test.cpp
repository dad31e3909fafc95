// The in-memory compile check with the real Python: every kind of file that
// does not compile is reported in one run (py_compile stops at the first),
// as the block pythonCompileOutput reads; files that are gone or no regular
// file are passed over without waiting on them; nothing is written; a
// file that cannot be opened makes the run fail.
#include "devtools/diagnostics/python_compile_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "devtools/core/child_process.h"
#include "devtools/core/command_runner.h"
#include "devtools/diagnostics/python_compile_output.h"
#include "diagnostics_app_fixture.h"

namespace devtools {
namespace {

namespace fs = std::filesystem;

class pythonCompileCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = diagnosticstest::makeTempDir("devtools-python-compile");
    ASSERT_FALSE(root_.empty());
    base::Result<std::string> python = lookPath("python3");
    ASSERT_TRUE(python.ok()) << "python3 is not on the search path";
    python_ = *python;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string write(const std::string& name, const std::string& content) {
    diagnosticstest::writeTreeFile(root_, name, content);
    return root_ + "/" + name;
  }

  std::set<fs::path> entries() const { return {fs::directory_iterator(root_), fs::directory_iterator()}; }

  base::WithError<commandResult> compile(const std::vector<std::string>& files) {
    // A limit far above what the files need: a check that waited on the
    // FIFO would end here instead of hanging the suite.
    return runCommand(base::background(), nullptr, python_, pythonCompileArguments(files), root_, nullptr,
                      std::chrono::seconds(60), 0);
  }

  std::string root_;
  std::string python_;
};

TEST_F(pythonCompileCheckTest, EveryFileThatDoesNotCompileIsReportedInOneRun) {
  const std::string fifo = root_ + "/pipe.py";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> files = {
      write("ok.py", "import os\nprint(os.name)\n"),
      write("syntax.py", "x = 1\ndef f(:\n    pass\n"),
      write("indent.py", "def f():\nreturn 1\n"),
      write("nul.py", std::string("x = 1\0\n", 7)),
      write("open.py", "y = (\n"),
      root_ + "/gone.py",
      fifo,
  };
  const std::set<fs::path> before = entries();

  base::WithError<commandResult> run = compile(files);
  EXPECT_EQ(run.value.ExitCode, 1) << run.value.Stderr;
  // The reader makes one line of each block, with Python's column where
  // it showed a caret.
  std::vector<std::string> made;
  std::istringstream lines(pythonCompileOutput(run.value.Stdout));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(root_)) made.push_back(line);
  }
  EXPECT_EQ(made, (std::vector<std::string>{
                      files[1] + ":2:7: SyntaxError: invalid syntax",
                      files[2] +
                          ":2:1: IndentationError: expected an indented block after function definition on line 1",
                      files[3] + ":1: SyntaxError: source code string cannot contain null bytes",
                      files[4] + ":1:5: SyntaxError: '(' was never closed",
                  }))
      << run.value.Stdout;
  EXPECT_EQ(entries(), before);
}

TEST_F(pythonCompileCheckTest, CleanFilesExitZeroAndAnUnreadableOneFailsTheRun) {
  const std::string clean = write("clean.py", "x = 1\n");
  base::WithError<commandResult> ok = compile({clean});
  EXPECT_FALSE(ok.error) << ok.error.text();
  EXPECT_EQ(ok.value.Stdout, "");

  // A path through a file cannot be opened (permissions do not stop the
  // root user these tests may run as).
  const std::string unopenable = clean + "/inner.py";
  base::WithError<commandResult> unreadable = compile({clean, unopenable});
  EXPECT_EQ(unreadable.value.ExitCode, 2);
  EXPECT_EQ(unreadable.value.Stdout, "");
  EXPECT_EQ(unreadable.value.Stderr, unopenable + ": Not a directory\n");
}

}  // namespace
}  // namespace devtools
