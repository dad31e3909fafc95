// The test runners a test task may start, as a table: how a runner is
// recognised in a command line, how it is given a test-name pattern, what
// makes it name every test it runs, and which reader takes its output. A
// task's command line is its program and arguments, or for a package.json
// script the script's text (whose last command receives the arguments given
// after "--").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devtools/tasks/test_output_readers.h"
#include "devtools/workspace/project_component.h"

namespace devtools {

struct testRunner {
  std::string_view name;
  // Base names of the program.
  std::vector<std::string_view> programs{};
  // Arguments that must follow one another among the program's arguments
  // ("test" of go test, "-m pytest" of python); a task's own pattern goes
  // right after them.
  std::vector<std::string_view> marker{};
  // The arguments before the pattern: "-k" for pytest, "-t" for jest.
  std::vector<std::string_view> patternFlag{};
  // Whether options may follow file or package operands. A runner that
  // reads them before its operands only (node --test) takes a pattern after
  // a script's own arguments only when the script names no operand.
  bool optionsAfterOperands = true;
  // Of a runner that reads options before operands: its options whose value
  // is the next argument.
  std::vector<std::string_view> valueOptions{};
  // Whether a filter names tests by path (pytest's "file.py::test"): such a
  // filter is an operand after "--", not a pattern.
  bool (*filterIsPath)(std::string_view filter) = nullptr;
  // What makes the runner name every test, and the arguments that already
  // do (either one found means nothing is added).
  std::vector<std::string_view> eachTestFlag{};
  std::vector<std::string_view> listingFlags{};
  // The reader of its output; null when it is not read.
  testOutputReader reader = nullptr;
};

// The table, in order.
const std::vector<testRunner>& testRunners();

// The runner a command line starts; null for none in the table. Leading
// variable assignments and launchers (npx, env, cross-env …) are skipped.
const testRunner* commandRunner(const std::vector<std::string>& words);

// The commands of a script: its words, split at ";", "&", "|", "&&", "||"
// and line ends, quotes and backslashes read as a POSIX shell reads them
// (no expansion).
std::vector<std::vector<std::string>> scriptCommands(std::string_view script);

// The arguments of a test task run with a test-name filter: `args` (the
// task's own, perhaps with more) with the pattern the way the task's runner
// takes it. A task's own runner gets it right after the runner's marker; a
// script gets "--" and then the pattern for the runner of its last command,
// or the filter alone when that runner is unknown or cannot take it there;
// any other task gets "--" and the filter at the end.
std::vector<std::string> withTestFilter(const projectTask& task, std::vector<std::string> args,
                                        const std::string& filter);

// `args` with what makes the task's own runner name every test (go test's
// "-v", right after "test") unless they do already; unchanged for scripts
// and other tasks.
std::vector<std::string> namingEachTest(const projectTask& task, std::vector<std::string> args);

// The reader of the task's output: its own runner's, or for a script the
// one of its last command whose runner has one; null when none is known.
testOutputReader taskOutputReader(const projectTask& task);

}  // namespace devtools
