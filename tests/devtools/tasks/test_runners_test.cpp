// The test runner table as tasks see it: where a test-name filter goes for
// each runner, what makes a run name every test, and which reader takes a
// task's output.
#include <gtest/gtest.h>

#include "devtools/tasks/test_runners.h"

namespace devtools {
namespace {

projectTask direct(std::string command, std::vector<std::string> args) {
  return projectTask{.ID = "t", .Kind = "test", .Command = std::move(command), .Args = std::move(args)};
}

projectTask script(std::string text) {
  return projectTask{.ID = "s",
                     .Kind = "test",
                     .Command = "npm",
                     .Args = {"run", "test"},
                     .Source = "package.json",
                     .Description = std::move(text)};
}

using words = std::vector<std::string>;

TEST(TestFilterTest, EachRunnerGetsThePatternTheWayItTakesOne) {
  struct {
    std::string name;
    projectTask task;
    std::string filter;
    words want;
  } cases[] = {
      {"go test keeps -run after test", direct("go", {"test", "./..."}), "TestA", {"test", "-run", "TestA", "./..."}},
      {"python -m pytest takes -k", direct("python", {"-m", "pytest"}), "one and not two",
       {"-m", "pytest", "-k", "one and not two"}},
      {"a pytest node id stays a path", direct("python", {"-m", "pytest"}), "tests/test_a.py::test_one",
       {"-m", "pytest", "--", "tests/test_a.py::test_one"}},
      {"a pytest file stays a path", direct("python", {"-m", "pytest"}), "tests/test_a.py",
       {"-m", "pytest", "--", "tests/test_a.py"}},
      {"an unknown runner gets the filter after --", direct("cargo", {"test"}), "parse", {"test", "--", "parse"}},
      {"node --test", script("node --test"), "adds", {"run", "test", "--", "--test-name-pattern", "adds"}},
      {"node --test with options and their values", script("node --test --test-reporter tap --require ./setup.js"),
       "adds", {"run", "test", "--", "--test-name-pattern", "adds"}},
      {"node --test naming files reads no options after them", script("node --test test/"), "adds",
       {"run", "test", "--", "adds"}},
      {"node without --test is no test runner", script("node check.js"), "adds", {"run", "test", "--", "adds"}},
      {"jest", script("jest --ci"), "sums", {"run", "test", "--", "-t", "sums"}},
      {"jest after variables and launchers", script("CI=1 cross-env NODE_ENV=test npx --yes jest src"), "sums",
       {"run", "test", "--", "-t", "sums"}},
      {"vitest by path", script("./node_modules/.bin/vitest run"), "sums", {"run", "test", "--", "-t", "sums"}},
      {"mocha", script("mocha 'test/**/*.js'"), "sums", {"run", "test", "--", "--grep", "sums"}},
      {"pytest in a script", script("pytest -q"), "one", {"run", "test", "--", "-k", "one"}},
      {"the last command gets the arguments", script("tsc -p . && node --test"), "adds",
       {"run", "test", "--", "--test-name-pattern", "adds"}},
      {"a runner before the last command does not", script("node --test; eslint ."), "adds",
       {"run", "test", "--", "adds"}},
      {"quoted separators do not split", script("jest \"a && b\""), "x", {"run", "test", "--", "-t", "x"}},
      {"an empty script", script(""), "x", {"run", "test", "--", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(withTestFilter(c.task, c.task.Args, c.filter), c.want) << c.name;
}

TEST(TestFilterTest, OnlyGoTestIsToldToNameEachTest) {
  struct {
    std::string name;
    projectTask task;
    words args;
    words want;
  } cases[] = {
      {"go test", direct("go", {"test", "./..."}), {"test", "./..."}, {"test", "-v", "./..."}},
      {"go race test with a filter", direct("go", {"test", "-race", "./..."}), {"test", "-run", "A", "-race", "./..."},
       {"test", "-v", "-run", "A", "-race", "./..."}},
      {"verbose already", direct("go", {"test", "-v", "./..."}), {"test", "-v", "./..."}, {"test", "-v", "./..."}},
      {"-json given", direct("go", {"test", "./..."}), {"test", "./...", "-json"}, {"test", "./...", "-json"}},
      {"pytest names failures anyway", direct("python", {"-m", "pytest"}), {"-m", "pytest"}, {"-m", "pytest"}},
      {"a script is left alone", script("go test ./..."), {"run", "test"}, {"run", "test"}},
  };
  for (const auto& c : cases) EXPECT_EQ(namingEachTest(c.task, c.args), c.want) << c.name;
}

TEST(TestFilterTest, TheReaderFollowsTheRunner) {
  struct {
    std::string name;
    projectTask task;
    testOutputReader want;
  } cases[] = {
      {"go test", direct("go", {"test", "-race", "./..."}), readGoTestOutput},
      {"pytest", direct("python", {"-m", "pytest"}), readPytestOutput},
      {"node --test", script("node --test"), readNodeTestOutput},
      {"a build before the tests", script("tsc && node --test dist/"), readNodeTestOutput},
      {"a lint after the tests", script("jest && eslint ."), readJestOutput},
      {"vitest", script("vitest run"), readVitestOutput},
      {"mocha's output is not read", script("mocha"), nullptr},
      {"a plain program", script("node check.js"), nullptr},
      {"go vet", direct("go", {"vet", "./..."}), nullptr},
      {"cargo", direct("cargo", {"test"}), nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(taskOutputReader(c.task), c.want) << c.name;
}

TEST(ScriptCommandsTest, SplitsLikeAShellWithoutExpanding) {
  EXPECT_EQ(scriptCommands("a 'b c' \"d;e\" f\\ g && h | i; j\nk || l & m"),
            (std::vector<words>{{"a", "b c", "d;e", "f g"}, {"h"}, {"i"}, {"j"}, {"k"}, {"l"}, {"m"}}));
  EXPECT_TRUE(scriptCommands("").empty());
  EXPECT_TRUE(scriptCommands(" ;; && ").empty());
  EXPECT_EQ(scriptCommands("x 'unclosed"), (std::vector<words>{{"x", "unclosed"}}));
}

}  // namespace
}  // namespace devtools
