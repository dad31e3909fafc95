// The test runner table and what follows from it for a task: where a
// test-name filter goes, what makes a run name each test, which reader
// takes its output.
#include "devtools/tasks/test_runners.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include "base/paths.h"

namespace devtools {
namespace {

// A filter naming a file or a test by its node id.
bool pytestPath(std::string_view filter) { return filter.find("::") != std::string_view::npos || filter.ends_with(".py"); }

// Programs that start the command after them (after their own options and
// variable assignments).
constexpr std::string_view launchers[] = {"npx", "pnpx", "bunx", "cross-env", "env", "exec", "npm", "pnpm",
                                          "yarn", "bun",  "time", "nice",     "nyc", "c8"};

// At most this many words of a script are read.
constexpr size_t maxScriptWords = 4096;

bool isAssignment(std::string_view word) {
  const size_t equals = word.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals),
                     [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool isLauncher(std::string_view word) {
  return std::find(std::begin(launchers), std::end(launchers), base::baseName(word)) != std::end(launchers);
}

// The index of the program a command starts: past assignments, launchers
// and the options of launchers.
size_t programIndex(const std::vector<std::string>& words) {
  size_t i = 0;
  bool afterLauncher = false;
  for (; i < words.size(); i++) {
    if (isAssignment(words[i])) continue;
    if (afterLauncher && words[i].starts_with("-")) continue;
    if (!isLauncher(words[i])) break;
    afterLauncher = true;
  }
  return i;
}

template <typename Words>
bool contains(const Words& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Where `marker` starts among `args` from `from` on; args.size() when it
// does not occur.
size_t markerAt(const std::vector<std::string>& args, size_t from, const std::vector<std::string_view>& marker) {
  if (marker.empty()) return from;
  for (size_t i = from; i + marker.size() <= args.size(); i++) {
    if (std::equal(marker.begin(), marker.end(), args.begin() + static_cast<std::ptrdiff_t>(i))) return i;
  }
  return args.size();
}

const testRunner* runnerAt(const std::vector<std::string>& words, size_t program) {
  if (program >= words.size()) return nullptr;
  const std::string name = base::baseName(words[program]);
  for (const testRunner& runner : testRunners()) {
    if (!contains(runner.programs, name)) continue;
    if (markerAt(words, program + 1, runner.marker) < words.size() || runner.marker.empty()) return &runner;
  }
  return nullptr;
}

// Whether the command names an operand (a file, a directory) after its
// program, reading the runner's options the way it does.
bool namesOperand(const std::vector<std::string>& words, const testRunner& runner) {
  for (size_t i = programIndex(words) + 1; i < words.size(); i++) {
    const std::string& word = words[i];
    if (word == "--") return i + 1 < words.size();
    if (!word.starts_with("-")) return true;
    if (contains(runner.valueOptions, word)) i++;
  }
  return false;
}

std::vector<std::string> commandLine(const projectTask& task, const std::vector<std::string>& args) {
  std::vector<std::string> words{task.Command};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

bool isScript(const projectTask& task) { return task.Source == "package.json"; }

// Inserts `inserted` into `args` right after the runner's marker (at the
// end when it has none or it is missing).
void insertAfterMarker(std::vector<std::string>& args, const testRunner& runner,
                       const std::vector<std::string>& inserted) {
  size_t at = markerAt(args, 0, runner.marker);
  at = at >= args.size() ? args.size() : at + runner.marker.size();
  args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
}

std::vector<std::string> patternArguments(const testRunner& runner, const std::string& filter) {
  std::vector<std::string> pattern(runner.patternFlag.begin(), runner.patternFlag.end());
  pattern.push_back(filter);
  return pattern;
}

bool filterIsPath(const testRunner& runner, const std::string& filter) {
  return runner.filterIsPath != nullptr && runner.filterIsPath(filter);
}

}  // namespace

const std::vector<testRunner>& testRunners() {
  static const std::vector<testRunner> table{
      {.name = "go",
       .programs = {"go"},
       .marker = {"test"},
       .patternFlag = {"-run"},
       .eachTestFlag = {"-v"},
       .listingFlags = {"-v", "-v=true", "-json", "-test.v", "-test.v=true"},
       .reader = readGoTestOutput},
      {.name = "pytest",
       .programs = {"pytest", "py.test"},
       .patternFlag = {"-k"},
       .filterIsPath = pytestPath,
       .reader = readPytestOutput},
      {.name = "pytest",
       .programs = {"python", "python3"},
       .marker = {"-m", "pytest"},
       .patternFlag = {"-k"},
       .filterIsPath = pytestPath,
       .reader = readPytestOutput},
      {.name = "node",
       .programs = {"node"},
       .marker = {"--test"},
       .patternFlag = {"--test-name-pattern"},
       .optionsAfterOperands = false,
       .valueOptions = {"-r", "--require", "--import", "--loader", "--experimental-loader", "-C", "--conditions",
                        "--test-reporter", "--test-reporter-destination", "--test-name-pattern",
                        "--test-skip-pattern", "--test-concurrency", "--test-timeout", "--test-shard", "--env-file",
                        "--input-type", "--title", "--watch-path"},
       .reader = readNodeTestOutput},
      {.name = "jest", .programs = {"jest"}, .patternFlag = {"-t"}, .reader = readJestOutput},
      {.name = "vitest", .programs = {"vitest"}, .patternFlag = {"-t"}, .reader = readVitestOutput},
      {.name = "mocha", .programs = {"mocha"}, .patternFlag = {"--grep"}},
  };
  return table;
}

const testRunner* commandRunner(const std::vector<std::string>& words) { return runnerAt(words, programIndex(words)); }

std::vector<std::vector<std::string>> scriptCommands(std::string_view script) {
  std::vector<std::vector<std::string>> commands(1);
  std::string word;
  bool inWord = false;
  size_t words = 0;
  auto endWord = [&] {
    if (inWord && words < maxScriptWords) {
      commands.back().push_back(std::move(word));
      words++;
    }
    word.clear();
    inWord = false;
  };
  auto endCommand = [&] {
    endWord();
    if (!commands.back().empty()) commands.emplace_back();
  };
  for (size_t i = 0; i < script.size(); i++) {
    const char c = script[i];
    if (c == '\'' || c == '"') {
      const size_t close = script.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? script.size() : close;
      word.append(script.substr(i + 1, end - i - 1));
      inWord = true;
      i = end;
    } else if (c == '\\' && i + 1 < script.size()) {
      word.push_back(script[++i]);
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      endWord();
    } else if (c == ';' || c == '&' || c == '|' || c == '\n' || c == '\r') {
      endCommand();
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  endWord();
  if (commands.back().empty()) commands.pop_back();
  return commands;
}

std::vector<std::string> withTestFilter(const projectTask& task, std::vector<std::string> args,
                                        const std::string& filter) {
  if (isScript(task)) {
    const std::vector<std::vector<std::string>> commands = scriptCommands(task.Description);
    const testRunner* runner = commands.empty() ? nullptr : commandRunner(commands.back());
    args.emplace_back("--");
    if (runner != nullptr && !filterIsPath(*runner, filter) &&
        (runner->optionsAfterOperands || !namesOperand(commands.back(), *runner))) {
      const std::vector<std::string> pattern = patternArguments(*runner, filter);
      args.insert(args.end(), pattern.begin(), pattern.end());
    } else {
      args.push_back(filter);
    }
    return args;
  }
  const testRunner* runner = commandRunner(commandLine(task, task.Args));
  if (runner == nullptr || filterIsPath(*runner, filter)) {
    args.emplace_back("--");
    args.push_back(filter);
    return args;
  }
  insertAfterMarker(args, *runner, patternArguments(*runner, filter));
  return args;
}

std::vector<std::string> namingEachTest(const projectTask& task, std::vector<std::string> args) {
  if (isScript(task)) return args;
  const testRunner* runner = commandRunner(commandLine(task, task.Args));
  if (runner == nullptr || runner->eachTestFlag.empty()) return args;
  for (const std::string& arg : args) {
    if (contains(runner->listingFlags, arg)) return args;
  }
  insertAfterMarker(args, *runner, std::vector<std::string>(runner->eachTestFlag.begin(), runner->eachTestFlag.end()));
  return args;
}

testOutputReader taskOutputReader(const projectTask& task) {
  if (!isScript(task)) {
    const testRunner* runner = commandRunner(commandLine(task, task.Args));
    return runner == nullptr ? nullptr : runner->reader;
  }
  const std::vector<std::vector<std::string>> commands = scriptCommands(task.Description);
  for (auto command = commands.rbegin(); command != commands.rend(); ++command) {
    const testRunner* runner = commandRunner(*command);
    if (runner != nullptr && runner->reader != nullptr) return runner->reader;
  }
  return nullptr;
}

}  // namespace devtools
