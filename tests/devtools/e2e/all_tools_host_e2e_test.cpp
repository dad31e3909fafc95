// The twenty tools through the host program over the real application. Each
// case of the shared table makes every call as a run of vexlin-host of its
// own over one fixture, so what a call leaves in the database and the
// projects is what the next process finds; every run's exit status and
// documents are checked along with the answer. Then the host's exit
// statuses against the real application, and a call past its time-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "devtools/e2e/tool_cases.h"
#include "tools/host_output.h"
#include "tools/process_harness.h"

namespace {

using namespace toolcases;
using testsupport::collect;
using testsupport::HostRun;
using testsupport::ProcessHarness;

// The host's command line: the case's data directory and workspace (when
// given), `options`, then the application.
std::vector<std::string> hostArgv(const fixtureProjects& fixture, const fs::path& workspace,
                                  const std::vector<std::string>& options) {
  std::vector<std::string> argv = {VEXLIN_HOST_PATH,           "--jsonl",  "--data-dir",
                                   fixture.dataDir().string(), "--config", noInstall().dump()};
  if (!workspace.empty()) argv.insert(argv.end(), {"--workspace", workspace.string()});
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"--", DEVELOPER_TOOLS_PATH});
  return argv;
}

HostRun runHost(const fixtureProjects& fixture, const fs::path& workspace, const std::vector<std::string>& options) {
  ProcessHarness host(hostArgv(fixture, workspace, options));
  return collect(host);
}

// One call as a run of the host of its own.
toolAnswer callThroughHost(const fixtureProjects& fixture, const fs::path& workspace, const std::string& tool,
                           const Json& args) {
  const HostRun r = runHost(fixture, workspace, {"--call", tool + "=" + args.dump()});
  toolAnswer a;
  a.shown = r.out + r.err;
  const auto calls = r.all("call");
  EXPECT_EQ(calls.size(), 1u) << a.shown;
  if (calls.size() != 1) return a;
  EXPECT_EQ(calls[0]["call"], Json({{"name", tool}, {"args", args}}));
  const Json& result = calls[0]["result"];
  a.success = result.value("success", false);
  a.data = result.value("data", Json());
  a.error = result.value("error", "");
  // 0 when the call succeeded, 1 when the tool failed, and the application
  // unloaded and ended cleanly either way.
  EXPECT_EQ(r.code, a.success ? 0 : 1) << a.shown;
  EXPECT_EQ(r.docs.back(), Json::parse(R"({"exit": {"code": 0}})")) << a.shown;
  if (a.success) {
    // The text is the data as indented JSON.
    auto output = base::parseJson(result.value("output", ""));
    EXPECT_TRUE(output.ok() && *output == a.data) << a.shown;
  } else {
    EXPECT_TRUE(r.hasLine("tool " + tool + " failed: " + a.error)) << r.err;
  }
  return a;
}

class AllToolsThroughTheHost : public ::testing::TestWithParam<toolCase> {};

TEST_P(AllToolsThroughTheHost, AnswersHoldWhatTheFixtureHas) {
  fixtureProjects fixture;
  ASSERT_TRUE(fixture.server().ok());
  const fs::path workspace = workspaceOf(GetParam(), fixture);
  runCase(GetParam(), fixture,
          [&](const std::string& tool, const Json& args) { return callThroughHost(fixture, workspace, tool, args); });
}

INSTANTIATE_TEST_SUITE_P(Tools, AllToolsThroughTheHost, ::testing::ValuesIn(allToolCases()),
                         [](const ::testing::TestParamInfo<toolCase>& p) { return p.param.name; });

TEST(AllToolsHostE2E, TheCasesCallEveryToolTheApplicationOffers) {
  fixtureProjects fixture;
  const HostRun r = runHost(fixture, {}, {"--list-tools"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<std::string> offered = r.first("loaded")["loaded"]["tools"];
  EXPECT_EQ(offered.size(), 20u);
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(toolsCalled(), offered);
  // Kept whole: a loop over a part of a temporary would outlive it.
  const Json definitions = r.first("definitions");
  for (const Json& tool : definitions["definitions"]["tools"]) {
    EXPECT_FALSE(tool.value("description", "").empty()) << tool.dump();
  }
}

// What a run of the host must end with.
struct exitCase {
  std::string name;
  std::vector<std::string> options;  // given after the data directory and workspace
  int code;
  std::string line;     // a line the host writes on standard error ("" for none)
  bool linePrefix;      // `line` only begins the host's line
  size_t calls;         // call documents printed
  bool applicationRan;  // an exit document of the application is printed
};

std::ostream& operator<<(std::ostream& out, const exitCase& c) { return out << c.name; }

const std::string failingCall = R"(run_utility={"domain": "nope", "operation": "x"})";

std::vector<exitCase> exitCases() {
  return {
      {"a_call_that_succeeds", {"--call", "devtools_info"}, 0, "", false, 1, true},
      {"a_failed_tool_stops_the_rest",
       {"--call", failingCall, "--call", "devtools_info"},
       1,
       R"(tool run_utility failed: unsupported utility domain "nope")",
       false,
       1,
       true},
      {"keep_going_runs_the_rest",
       {"--keep-going", "--call", failingCall, "--call", "devtools_info"},
       1,
       R"(tool run_utility failed: unsupported utility domain "nope")",
       false,
       2,
       true},
      {"an_unknown_tool",
       {"--call", "no_such_tool"},
       1,
       "tool no_such_tool failed: unknown tool: no_such_tool",
       false,
       1,
       true},
      {"a_tool_argument_of_the_wrong_type",
       {"--call", R"(search_code={"query": "x", "paths": "go"})"},
       1,
       "tool search_code failed: paths must be an array of strings",
       false,
       1,
       true},
      {"call_arguments_that_are_not_an_object",
       {"--call", "run_utility=[1]"},
       2,
       "--call run_utility: expected a JSON object, got an array",
       false,
       0,
       false},
      {"call_arguments_that_are_not_json",
       {"--call", "devtools_info={"},
       2,
       "--call devtools_info: invalid JSON: ",
       true,
       0,
       false},
      {"an_unknown_output_format",
       {"--format", "yaml", "--call", "devtools_info"},
       2,
       R"(--format: "yaml" is not json, text or sarif)",
       false,
       0,
       false},
  };
}

class HostExitStatusTest : public ::testing::TestWithParam<exitCase> {};

TEST_P(HostExitStatusTest, AgainstTheRealApplication) {
  const exitCase& c = GetParam();
  fixtureProjects fixture;
  const HostRun r = runHost(fixture, fixture.root(), c.options);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  EXPECT_EQ(r.all("call").size(), c.calls) << r.out;
  if (c.applicationRan) {
    ASSERT_FALSE(r.docs.empty()) << r.err;
    EXPECT_EQ(r.docs.back(), Json::parse(R"({"exit": {"code": 0}})"));
    EXPECT_EQ(r.first("loaded")["loaded"]["plugin_id"], "developer-tools");
  } else {
    // Refused before the application was started.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(fixture.dataDir() / "developer-tools.db"));
  }
  if (c.line.empty()) {
    EXPECT_EQ(r.lines(), std::vector<std::string>{}) << r.err;
  } else if (c.linePrefix) {
    EXPECT_THAT(r.lines(), ::testing::Contains(::testing::StartsWith(c.line))) << r.err;
  } else {
    EXPECT_TRUE(r.hasLine(c.line)) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostExitStatusTest, ::testing::ValuesIn(exitCases()),
                         [](const ::testing::TestParamInfo<exitCase>& p) { return p.param.name; });

// A load the application refuses: the host reports it and exits 3.
TEST(AllToolsHostE2E, ALoadTheApplicationRefusesExitsThree) {
  fixtureProjects fixture;
  const fs::path missing = fixture.base() / "missing";
  const fs::path file = fixture.root() / "NOTES.md";
  struct refusal {
    std::vector<std::string> options;
    std::string line;
  } refusals[] = {
      {{"--workspace", missing.string()},
       "lifecycle.load: INTERNAL: resolve workspace root: lstat " + missing.string() + ": No such file or directory"},
      {{"--data-dir", file.string()},
       "lifecycle.load: INTERNAL: create developer tools data directory: mkdir " + file.string() + ": not a directory"},
  };
  for (const refusal& r : refusals) {
    std::vector<std::string> argv = {VEXLIN_HOST_PATH, "--jsonl", "--config", noInstall().dump()};
    if (r.options.front() == "--workspace") argv.insert(argv.end(), {"--data-dir", fixture.dataDir().string()});
    argv.insert(argv.end(), r.options.begin(), r.options.end());
    argv.insert(argv.end(), {"--call", "devtools_info", "--", DEVELOPER_TOOLS_PATH});
    ProcessHarness host(argv);
    const HostRun run = collect(host);
    SCOPED_TRACE(r.options.front());
    EXPECT_EQ(run.code, 3) << run.out << run.err;
    EXPECT_TRUE(run.hasLine(r.line)) << run.err;
    EXPECT_TRUE(run.all("call").empty());
    // The application itself ended cleanly once its input closed.
    EXPECT_EQ(run.docs.back(), Json::parse(R"({"exit": {"code": 0}})"));
  }
}

// A call still running at its time-out: the host sends CANCEL, reports the
// call and exits 1; unloading ends the job, whose program is gone.
TEST(AllToolsHostE2E, ACallPastItsTimeOutIsCancelledAndItsProgramEnds) {
  fixtureProjects fixture;
  caseContext c{fixture, fixture.root(), {}, ""};
  learnIDs(c, [&](const std::string& tool, const Json& args) {
    return callThroughHost(fixture, fixture.root(), tool, args);
  });
  const Json args = {{"task_id", c.ids["task:Make default target"]}, {"args", Json::array({"slow"})}};
  const HostRun r = runHost(fixture, fixture.root(), {"--timeout", "5s", "--call", "run_task=" + args.dump()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  const auto calls = r.all("call");
  ASSERT_EQ(calls.size(), 1u) << r.out;
  EXPECT_EQ(calls[0]["error"], "context deadline exceeded (CANCEL sent)");
  EXPECT_TRUE(r.hasLine("tool run_task: context deadline exceeded (CANCEL sent)")) << r.err;
  EXPECT_EQ(r.docs.back(), Json::parse(R"({"exit": {"code": 0}})"));
  // The program had started; it is gone (a killed process may take a moment
  // to leave /proc).
  const pid_t slow = fixture.slowProcess();
  ASSERT_GT(slow, 0);
  for (int i = 0; i < 200 && processRunning(slow); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(processRunning(slow));
}

}  // namespace
