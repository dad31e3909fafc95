// run_tests over real test runners: go test with race detection, coverage
// and a filter; pytest with a filter beside a failing npm test script; a
// runner that is not installed; cancellation part-way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "devtools/tasks/task_fixture.h"

namespace taskstest {
namespace {

// The "run ..." lines of a job log, without their time stamps.
std::vector<std::string> commandLines(const base::Json& snapshot) {
  std::vector<std::string> lines;
  std::istringstream log(snapshot["log"].get<std::string>());
  for (std::string line; std::getline(log, line);) {
    const size_t run = line.find("] run ");
    if (run != std::string::npos) lines.push_back(line.substr(run + 6));
  }
  return lines;
}

const char* passingGoTest =
    "package %s\n\nimport \"testing\"\n\nfunc TestA(t *testing.T) {}\n\nfunc TestB(t *testing.T) { t.Fatal(\"B runs\") }\n";

std::string goTestFile(const std::string& package) {
  std::string text = passingGoTest;
  text.replace(text.find("%s"), 2, package);
  return text;
}

TEST_F(taskToolsTest, GoTestsRunWithRaceCoverageAndFilter) {
  goModule("", "example.com/m");
  write("a_test.go", goTestFile("m"));
  write("pkg2/b_test.go", goTestFile("pkg2"));
  load();
  auto ran = call("run_tests", base::Json::object({{"race", true}, {"coverage", true}, {"filter", "TestA"}}));
  ASSERT_EQ(ran.error, "");
  ASSERT_EQ(ran.data["status"], "succeeded") << ran.data.dump().substr(0, 4000);
  const std::vector<std::string> lines = commandLines(ran.data);
  ASSERT_EQ(lines.size(), 2u);
  // The plain test task and the race task (which has -race already) run the
  // same way; TestB, which fails, is filtered out.
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.ends_with("go test -v -run TestA -coverprofile=coverage.out -race ./...")) << line;
  }
  EXPECT_TRUE(std::filesystem::exists(path("coverage.out")));
  const base::Json& result = ran.data["result"];
  EXPECT_EQ(result["total"], 2.0);
  EXPECT_EQ(result["failed"], 0.0);
  EXPECT_EQ(result["passed"], 2.0);
  EXPECT_EQ(ran.data["progress"], 2.0);
  EXPECT_EQ(ran.data["message"], "Completed 2 of 2 test tasks");
  EXPECT_EQ(result["tasks"][0]["args"],
            base::Json::parse(R"(["test", "-v", "-run", "TestA", "-coverprofile=coverage.out", "-race", "./..."])"));
}

TEST_F(taskToolsTest, OneFailingTaskOfTwoFailsTheRunButKeepsEveryResult) {
  write("pyproject.toml", "[project]\nname = \"sample\"\nversion = \"0.1.0\"\n");
  write("test_sample.py", "def test_one():\n    assert True\n\ndef test_two():\n    assert False\n");
  write("web/package.json", R"({"name": "web", "private": true, "scripts": {"test": "node check.js"}})");
  write("web/check.js", "console.error('web tests fail');\nprocess.exit(1);\n");
  load();
  setDependencyPath("python", "/usr/bin/python3");  // Debian's python3 has pytest
  auto ran = call("run_tests", base::Json::object({{"filter", "test_sample.py::test_one"}}));
  ASSERT_EQ(ran.error, "");
  EXPECT_EQ(ran.data["status"], "failed");
  EXPECT_EQ(ran.data["error"], "1 test task(s) failed");
  const base::Json& result = ran.data["result"];
  EXPECT_EQ(result["total"], 2.0);
  EXPECT_EQ(result["failed"], 1.0);
  EXPECT_EQ(result["passed"], 1.0);
  ASSERT_EQ(result["tasks"].size(), 2u);
  // Workspace order: tasks are sorted by identifier, language first.
  const base::Json& web = result["tasks"][0];
  const base::Json& python = result["tasks"][1];
  EXPECT_EQ(python["args"], base::Json::parse(R"(["-m", "pytest", "--", "test_sample.py::test_one"])"));
  EXPECT_FALSE(python.contains("error")) << python.dump();
  EXPECT_NE(python["stdout"].get<std::string>().find("1 passed"), std::string::npos) << python["stdout"];
  EXPECT_EQ(web["args"], base::Json::parse(R"(["run", "test", "--", "test_sample.py::test_one"])"));
  EXPECT_EQ(web["exit_code"], 1.0);
  EXPECT_EQ(web["error"].get<std::string>().substr(0, 31), "command failed with exit code 1");
  EXPECT_EQ(web["dir"], path("web"));
}

TEST_F(taskToolsTest, ARunnerThatIsNotInstalledIsAFailedEntry) {
  write("package.json", R"({"name": "web", "private": true, "scripts": {"test": "bun test"}})");
  write("bun.lock", "{}\n");
  write("svc/Makefile", "all:\n\t@true\n");
  load();
  auto ran = call("run_tests", base::Json::object());
  ASSERT_EQ(ran.error, "");
  EXPECT_EQ(ran.data["status"], "failed");
  EXPECT_EQ(ran.data["error"], "1 test task(s) failed");
  EXPECT_EQ(ran.data["result"]["tasks"],
            base::Json::parse(R"([{"task_id": ")" + taskID(":script:test") + R"(", "error": "command unavailable: bun"}])"));
  EXPECT_TRUE(commandLines(ran.data).empty());

  for (const std::string& component : {std::string(), std::string("0123456789abcdef")}) {
    const std::string makeComponent = app_->services()->snapshot()->workspace->Components.back().ID;
    auto none = call("run_tests", base::Json::object({{"component_id", component.empty() ? makeComponent : component}}));
    EXPECT_EQ(none.error, "no test tasks were detected for the requested component");
  }
}

TEST_F(taskToolsTest, CancelledRunFailsEveryRemainingTaskAtOnce) {
  const std::string token = std::to_string(70000 + ::getpid() % 20000);
  for (const char* dir : {"a", "b"}) {
    write(std::string(dir) + "/package.json",
          R"({"name": "x", "private": true, "scripts": {"test": "node slow.js )" + token + R"("}})");
    write(std::string(dir) + "/slow.js", "console.log('started');\nsetTimeout(() => {}, 600000);\n");
  }
  load();
  auto started = call("run_tests", base::Json::object({{"background", true}}));
  ASSERT_EQ(started.error, "");
  const std::string id = started.data["job_id"].get<std::string>();
  ASSERT_TRUE(logShows(id, "started"));
  ASSERT_EQ(call("manage_job", base::Json::object({{"action", "cancel"}, {"job_id", id}})).error, "");
  base::Json done = finished(id);
  EXPECT_EQ(done["status"], "cancelled");
  EXPECT_EQ(done["result"]["failed"], 2.0);
  for (const base::Json& entry : done["result"]["tasks"]) EXPECT_EQ(entry["error"], "context canceled");
  // The second task never started a program.
  EXPECT_EQ(done["result"]["tasks"][1]["exit_code"], 0.0);
  EXPECT_TRUE(processesLeft({"node", "slow.js", token}).empty());
}

}  // namespace
}  // namespace taskstest
