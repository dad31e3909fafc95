// What go test -json output becomes: findings only for what failed (a
// failing test's t.Error, t.Fatal and panics, a package that did not build),
// never for the t.Log lines of passing or failing tests. Read from output
// captured from the fixture modules under testdata (their absolute path
// written as @MODULE@) and from a real go test run on a copy of one.
#include "devtools/diagnostics/go_test_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devtools/core/child_process.h"
#include "devtools/core/command_runner.h"
#include "devtools/diagnostics/checker_output.h"
#include "diagnostics_app_fixture.h"

namespace devtools {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
  return fs::canonical(fs::path(DEVTOOLS_DIAGNOSTICS_TESTDATA_DIR) / name).string();
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Captured output with the module's place put back.
std::string captured(const std::string& name, const std::string& moduleRoot) {
  std::string text = readText(fixture("captured/" + name));
  for (std::size_t at = text.find("@MODULE@"); at != std::string::npos; at = text.find("@MODULE@", at)) {
    text.replace(at, 8, moduleRoot);
  }
  return text;
}

// A finding as these tests compare it.
struct found {
  std::string path;
  int64_t line;
  int64_t column;
  std::string message;
  bool operator==(const found&) const = default;
  bool operator<(const found& o) const {
    return std::tie(path, line, column, message) < std::tie(o.path, o.line, o.column, o.message);
  }
};

void PrintTo(const found& f, std::ostream* os) { *os << f.path << ":" << f.line << ":" << f.column << ": " << f.message; }

// The findings the line parser makes of go test output read in a module.
std::vector<found> goTestFindings(const std::string& output, const std::string& moduleRoot) {
  workspaceState workspace;
  workspace.ID = "go-test-output";
  workspace.Root = moduleRoot;
  projectComponent component;
  component.Root = moduleRoot;
  component.Language = "go";
  std::vector<found> all;
  for (const diagnostic& d :
       parseGenericDiagnostics(workspace, "go-test", goTestOutput(output, readGoModule(moduleRoot)), component)) {
    EXPECT_EQ(d.Severity, "error") << d.Message;
    all.push_back({d.Path, d.Range.Start.Line, d.Range.Start.Column, d.Message});
  }
  return all;
}

// go-test-logs: passing tests whose logs look like findings, failing ones
// that log before and after their failure, a panic, a vet problem and a
// package that does not compile. What is left out: every t.Log and t.Skip
// line (logs_test.go:6-7 of the root package, calc_test.go:6-8, 12, 16, 24,
// 26, 31, panics_test.go:6).
const std::vector<found> logsFindings = {
    {"panics/panics.go", 6, 1, "panic: assignment to entry in nil map"},
    {"calc/calc_test.go", 14, 1, "Add(1, 2) = 3, want 4"},
    {"calc/calc_test.go", 20, 1, "cannot go on"},
    {"calc/calc_test.go", 27, 1, "sub failure"},
    {"broken/broken.go", 3, 28,
     "cannot use \"not a number\" (untyped string constant) as int value in return statement"},
    {"vetbad/vet.go", 7, 9, "fmt.Sprintf format %d has arg name of wrong type string"},
};

TEST(GoTestOutput, CapturedRunGivesFindingsOnlyForFailures) {
  const std::string module = fixture("go-test-logs");
  EXPECT_EQ(goTestFindings(captured("go-test-logs.out", module), module), logsFindings);
}

TEST(GoTestOutput, ARealRunOfTheModuleGivesTheSameFindings) {
  const std::string copy = diagnosticstest::makeTempDir("devtools-go-test-logs");
  ASSERT_FALSE(copy.empty());
  fs::copy(fixture("go-test-logs"), copy, fs::copy_options::recursive);
  base::Result<std::string> go = lookPath("go");
  ASSERT_TRUE(go.ok()) << "go is not on the search path";
  ::setenv("GOPROXY", "off", 1);
  ::setenv("GOFLAGS", "-mod=mod", 1);
  base::WithError<commandResult> run = runCommand(base::background(), nullptr, *go, {"test", "-json", "./..."}, copy,
                                                  nullptr, std::chrono::seconds(300), 0);
  EXPECT_EQ(run.value.ExitCode, 2) << run.value.Stderr;  // failing tests and failed builds
  // Packages finish in any order; the findings are the same.
  std::vector<found> real = goTestFindings(run.value.Stdout + "\n" + run.value.Stderr, copy);
  std::vector<found> want = logsFindings;
  std::sort(real.begin(), real.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(real, want) << run.value.Stdout;
  std::error_code ignored;
  fs::remove_all(copy, ignored);
}

// go-test-edges, run with -timeout 3s: calls spread over lines, a skip after
// a failure, failures in a loop, an init panic (package output, no test),
// os.Exit and a time-out inside a test (neither test ever ends), parallel
// tests whose output interleaves, messages printed through helpers, and
// lines longer than test2json's pieces.
TEST(GoTestOutput, CapturedEdgesOfTheEventStream) {
  const std::string module = fixture("go-test-edges");
  const std::string longError = std::string(5000, 'e') + " end of a long error";
  const std::vector<found> want = {
      {"long/long_test.go", 10, 1, longError},
      {"initpanic/init_test.go", 5, 1, "panic: assignment to entry in nil map"},
      // A message printed through a helper is kept in a failing test: the
      // line it names calls the helper, not a testing method, so it may be
      // a failure as well as a log (helper_test.go:20 is one).
      {"helper/helper_test.go", 18, 1, "helper_test.go:15: step"},
      {"helper/helper_test.go", 20, 1, "check failed"},
      {"multi/multi_test.go", 8, 1, "a multi-line error"},
      {"multi/multi_test.go", 16, 1, "in 2, want 3"},
      {"multi/multi_test.go", 16, 1, "in 4, want 5"},
      {"par/par_test.go", 12, 1, "slow failure"},
      // The time-out's panic sits where the hanging test waits.
      {"timeout/timeout_test.go", 10, 1, "panic: test timed out after 3s"},
  };
  EXPECT_EQ(goTestFindings(captured("go-test-edges.out", module), module), want);
}

// The rules one event at a time, on lines of the captured runs.
TEST(GoTestOutput, WhatEachEventContributes) {
  const std::string module = fixture("go-test-logs");
  const goModule logs = readGoModule(module);
  const auto event = [](const std::string& test, const std::string& action, const std::string& output) {
    std::string line = R"({"Action":")" + action + R"(","Package":"example.com/logs/calc")";
    if (!test.empty()) line += R"(,"Test":")" + test + "\"";
    if (!output.empty()) line += R"(,"Output":")" + output + "\"";
    return line + "}\n";
  };
  struct eventCase {
    std::string name;
    std::string stream;
    std::string want;
  };
  const std::string failed = event("TestAddFails", "fail", "");
  const std::vector<eventCase> cases = {
      {"a passing test's log", event("TestAddLogs", "output", "    calc_test.go:6: step 1\\n") +
                                   event("TestAddLogs", "pass", ""),
       event("TestAddLogs", "pass", "")},
      {"a failing test's log", event("TestAddFails", "output", "    calc_test.go:12: before\\n") + failed, failed},
      {"its failure", event("TestAddFails", "output", "    calc_test.go:14: want 4\\n") + failed,
       "    calc/calc_test.go:14: want 4\n" + failed},
      {"a log's continuation goes with it",
       event("TestAddFails", "output", "    calc_test.go:12: before\\n") +
           event("TestAddFails", "output", "        calc_test.go:7: more\\n") + failed,
       failed},
      {"a failure's continuation goes with it",
       event("TestAddFails", "output", "    calc_test.go:14: want 4\\n") +
           event("TestAddFails", "output", "        second line\\n") + failed,
       "    calc/calc_test.go:14: want 4\n        second line\n" + failed},
      {"a skipped test", event("TestSkipped", "output", "    calc_test.go:31: not here\\n") +
                             event("TestSkipped", "skip", ""),
       event("TestSkipped", "skip", "")},
      {"a test that never ended in a package that failed",
       event("TestFatal", "output", "    calc_test.go:20: cannot go on\\n") + event("", "fail", ""),
       "    calc/calc_test.go:20: cannot go on\n" + event("", "fail", "")},
      {"a test that never ended in a package that passed",
       event("TestFatal", "output", "    calc_test.go:20: cannot go on\\n") + event("", "pass", ""),
       event("", "pass", "")},
      {"the output of a package that passed", event("", "output", "ok  \\texample.com/logs/calc\\n") +
                                                  event("", "pass", ""),
       event("", "pass", "")},
      {"the output of a package that failed", event("", "output", "FAIL\\n") + event("", "fail", ""),
       "FAIL\n" + event("", "fail", "")},
      {"the last event of a test decides", event("TestAddFails", "output", "    calc_test.go:14: x\\n") +
                                               event("TestAddFails", "pass", "") + failed,
       "    calc/calc_test.go:14: x\n" + event("TestAddFails", "pass", "") + failed},
      {"build output is plain text", "# example.com/logs/broken\nbroken/broken.go:3:28: cannot use\n",
       "# example.com/logs/broken\nbroken/broken.go:3:28: cannot use\n"},
      {"a line the file no longer has", event("TestAddFails", "output", "    calc_test.go:999: gone\\n") + failed,
       "    calc/calc_test.go:999: gone\n" + failed},
  };
  for (const eventCase& c : cases) EXPECT_EQ(goTestOutput(c.stream, logs), c.want) << c.name;
}

}  // namespace
}  // namespace devtools
