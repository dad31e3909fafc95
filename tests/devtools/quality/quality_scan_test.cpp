// run_quality_scan over a real Go module: every diagnostic check, then the
// module's two test tasks (go test and go test -race), in the background or
// waited for, and what fails the gate: failed test tasks, never findings.
// Over a Python project with real pytest: diagnostics that fail, and a scan
// cancelled while its test task runs.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devtools/core/child_process.h"
#include "quality_app_fixture.h"

namespace qualitytest {
namespace {

constexpr const char* calcGo = "package calc\n\nfunc Add(a, b int) int { return a + b }\n";

constexpr const char* passingTest =
    "package calc\n\nimport \"testing\"\n\nfunc TestAdd(t *testing.T) {\n\tif Add(1, 2) != 3 {\n"
    "\t\tt.Fatal(\"Add(1, 2) != 3\")\n\t}\n}\n";

const base::Json* findDiagnostic(const base::Json& diagnostics, const std::string& source, const std::string& path) {
  const base::Json& list = diagnostics["diagnostics"];
  if (!list.is_array()) return nullptr;
  const auto found = std::find_if(list.begin(), list.end(), [&](const base::Json& d) {
    return d.value("source", "") == source && d.value("path", "") == path;
  });
  return found == list.end() ? nullptr : &*found;
}

std::vector<std::string> taskIDs(const base::Json& tests) {
  std::vector<std::string> ids;
  if (!tests["tasks"].is_array()) return ids;
  for (const auto& entry : tests["tasks"]) ids.push_back(entry.value("task_id", ""));
  return ids;
}

TEST_F(qualityAppTest, ABackgroundScanReportsFindingsAndRunsTheTestTasksThatCanRun) {
  write("go.mod", goMod);
  // go vet reports the self-assignment; go test's own vet subset does not
  // look for it, so the tests still pass.
  write("calc/calc.go", "package calc\n\nfunc Add(a, b int) int {\n\ta = a\n\treturn a + b\n}\n");
  write("calc/calc_test.go", passingTest);
  // A package.json test script for bun, which no machine here has: the task
  // is left out of the scan, not failed.
  write("web/package.json", R"({"name": "web", "private": true, "scripts": {"test": "bun test"}})");
  write("web/bun.lock", "{}\n");
  load();
  const std::string go = componentID("");
  ASSERT_FALSE(go.empty());
  const std::string web = componentID("web");
  ASSERT_FALSE(web.empty());
  ASSERT_FALSE(devtools::lookPath("bun").ok()) << "this case needs a machine without bun";
  const auto& detected = app_->services()->snapshot()->workspace->Tasks;
  ASSERT_TRUE(std::any_of(detected.begin(), detected.end(), [&](const devtools::projectTask& task) {
    return task.ComponentID == web && task.Kind == "test" && task.Command == "bun";
  }));

  base::Json started = call("run_quality_scan", base::Json::object());
  EXPECT_EQ(started["kind"], "quality_scan");
  EXPECT_EQ(started["workspace_id"], app_->workspaceID());
  const std::string status = started.value("status", "");
  EXPECT_TRUE(status == "queued" || status == "running") << started.dump();
  EXPECT_FALSE(started.contains("result")) << started.dump();
  const std::string jobID = started.value("job_id", "");
  ASSERT_FALSE(jobID.empty()) << started.dump();

  base::Json finished = waitForJob(jobID);
  ASSERT_EQ(finished["status"], "succeeded") << finished.dump();
  EXPECT_FALSE(finished.contains("error")) << finished.dump();
  const base::Json& result = finished["result"];
  EXPECT_FALSE(result.contains("diagnostics_error")) << result.dump();
  const base::Json& diagnostics = result["diagnostics"];
  EXPECT_EQ(diagnostics["checks"], base::Json::array({"all"}));
  const base::Json* vet = findDiagnostic(diagnostics, "go-vet", "calc/calc.go");
  ASSERT_NE(vet, nullptr) << diagnostics.dump();
  EXPECT_EQ((*vet)["message"], "self-assignment of a to a");
  EXPECT_EQ((*vet)["range"]["start"]["line"], 4.0);

  const base::Json& tests = result["tests"];
  EXPECT_EQ(tests["failed"], 0.0);
  EXPECT_EQ(taskIDs(tests), (std::vector<std::string>{"go:" + go + ":test", "go:" + go + ":test-race"}));
  ASSERT_EQ(tests["tasks"].size(), 2u) << tests.dump();
  EXPECT_EQ(tests["tasks"][0]["args"], base::Json::array({"test", "./..."}));
  EXPECT_EQ(tests["tasks"][1]["args"], base::Json::array({"test", "-race", "./..."}));
  for (const auto& entry : tests["tasks"]) {
    EXPECT_EQ(entry["exit_code"], 0.0) << entry.dump();
    EXPECT_FALSE(entry.contains("error")) << entry.dump();
    EXPECT_NE(entry.value("stdout", "").find("ok  \texample.com/fix/calc"), std::string::npos) << entry.dump();
  }
}

TEST_F(qualityAppTest, OnlyFailedTestTasksFailTheGate) {
  write("go.mod", goMod);
  write("calc/calc.go", calcGo);
  load();
  const std::string go = componentID("");
  ASSERT_FALSE(go.empty());
  const std::string failingTest =
      "package calc\n\nimport \"testing\"\n\nfunc TestAdd(t *testing.T) {\n\tif Add(1, 2) != 4 {\n"
      "\t\tt.Fatal(\"Add(1, 2) != 4\")\n\t}\n}\n";
  // Compiled only under -race, so only the race task sees it fail.
  const std::string raceOnlyTest =
      "//go:build race\n\npackage calc\n\nimport \"testing\"\n\n"
      "func TestUnderTheRaceDetector(t *testing.T) { t.Fatal(\"built with -race\") }\n";
  struct Case {
    std::string name;
    std::string test;      // calc/calc_test.go
    std::string raceTest;  // calc/race_test.go; none when empty
    bool includeTests;
    std::string error;     // the job's; "" when it succeeds
    std::vector<bool> taskFailed;  // go test, go test -race
  };
  const std::vector<Case> cases = {
      // One failing test function fails both of the module's test tasks.
      {"a test failing in both runs", failingTest, "", true, "quality gate failed: 2 test task(s) failed",
       {true, true}},
      {"a test failing only under -race", passingTest, raceOnlyTest, true,
       "quality gate failed: 1 test task(s) failed", {false, true}},
      // The failing test is still a finding of the diagnostics, and findings
      // never fail the gate.
      {"a failing test without the test tasks", failingTest, "", false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("calc/calc_test.go", c.test);
    std::filesystem::remove(path("calc/race_test.go"));
    if (!c.raceTest.empty()) write("calc/race_test.go", c.raceTest);

    // Waited for: the finished snapshot, a successful answer even when the
    // gate failed.
    base::Json snap = call("run_quality_scan",
                           base::Json::object({{"background", false}, {"include_tests", c.includeTests}}));
    EXPECT_EQ(snap["kind"], "quality_scan");
    EXPECT_EQ(snap["status"], c.error.empty() ? "succeeded" : "failed") << snap.dump();
    EXPECT_EQ(snap.value("error", ""), c.error);
    const base::Json& result = snap["result"];
    ASSERT_TRUE(result.is_object()) << snap.dump();
    EXPECT_FALSE(result.contains("diagnostics_error")) << result.dump();
    const base::Json* finding = findDiagnostic(result["diagnostics"], "go-test", "calc/calc_test.go");
    ASSERT_EQ(finding != nullptr, c.test == failingTest) << result["diagnostics"].dump();
    if (finding != nullptr) {
      EXPECT_EQ((*finding)["message"], "Add(1, 2) != 4");
    }
    if (!c.includeTests) {
      EXPECT_FALSE(result.contains("tests")) << result.dump();
      continue;
    }
    const base::Json& tests = result["tests"];
    EXPECT_EQ(taskIDs(tests), (std::vector<std::string>{"go:" + go + ":test", "go:" + go + ":test-race"}));
    ASSERT_EQ(tests["tasks"].size(), c.taskFailed.size()) << tests.dump();
    double failed = 0;
    for (std::size_t i = 0; i < c.taskFailed.size(); ++i) {
      const base::Json& entry = tests["tasks"][i];
      EXPECT_EQ(entry.contains("error"), c.taskFailed[i]) << entry.dump();
      EXPECT_EQ(entry["exit_code"], c.taskFailed[i] ? 1.0 : 0.0) << entry.dump();
      if (c.taskFailed[i]) {
        failed++;
        EXPECT_EQ(entry.value("error", "").rfind("command failed with exit code 1: ", 0), 0u) << entry.dump();
        EXPECT_NE(entry.value("stdout", "").find("--- FAIL: "), std::string::npos) << entry.dump();
      }
    }
    EXPECT_EQ(tests["failed"], failed);
  }
}

// Diagnostics whose checker fails without a finding: the scan still runs
// the test tasks and reports the failure beside them as diagnostics_error;
// it is the verdict unless a failed test task fails the gate.
TEST_F(qualityAppTest, FailedDiagnosticsAreReportedAndAreTheVerdictUnlessTheGateFailed) {
  write("pyproject.toml", "[project]\nname = \"calc\"\nversion = \"0.1.0\"\n");
  write("calc.py", "def add(a, b):\n    return a + b\n");
  load();
  setDependencyPath("python", "/usr/bin/python3");  // Debian's python3 has pytest
  // Ruff ends abnormally without a report.
  setDependencyPath("ruff", diagnosticstest::standin("ruff-standin-fails-silently"));
  const std::string python = componentID("");
  ASSERT_FALSE(python.empty());
  const std::string infrastructure = "python: command failed with exit code 2: exit status 2";
  const std::string diagnosticsError = "diagnostic backends failed: " + infrastructure;
  const std::string passing = "from calc import add\n\ndef test_add():\n    assert add(1, 2) == 3\n";
  const std::string failing = "from calc import add\n\ndef test_add():\n    assert add(1, 2) == 4\n";
  struct Case {
    std::string name;
    std::string test;  // test_calc.py
    bool includeTests;
    std::string error;  // the job's
    bool testFailed;
  };
  const std::vector<Case> cases = {
      {"tests pass", passing, true, diagnosticsError, false},
      {"a test fails", failing, true, "quality gate failed: 1 test task(s) failed", true},
      {"without the test tasks", failing, false, diagnosticsError, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("test_calc.py", c.test);
    base::Json snap = call("run_quality_scan",
                           base::Json::object({{"background", false}, {"include_tests", c.includeTests}}));
    EXPECT_EQ(snap["status"], "failed") << snap.dump();
    EXPECT_EQ(snap.value("error", ""), c.error);
    const base::Json& result = snap["result"];
    ASSERT_TRUE(result.is_object()) << snap.dump();
    EXPECT_EQ(result.value("diagnostics_error", ""), diagnosticsError) << result.dump();
    // The diagnostics' own result stays, with the checker's failure.
    const base::Json& diagnostics = result["diagnostics"];
    EXPECT_EQ(diagnostics["infrastructure_errors"], base::Json::array({infrastructure})) << diagnostics.dump();
    EXPECT_TRUE(diagnostics["diagnostics"].is_null()) << diagnostics.dump();
    EXPECT_EQ(diagnostics["checks"], base::Json::array({"all"}));
    if (!c.includeTests) {
      EXPECT_FALSE(result.contains("tests")) << result.dump();
      continue;
    }
    const base::Json& tests = result["tests"];
    EXPECT_EQ(taskIDs(tests), (std::vector<std::string>{"python:" + python + ":test"}));
    EXPECT_EQ(tests["failed"], c.testFailed ? 1.0 : 0.0);
    ASSERT_EQ(tests["tasks"].size(), 1u) << tests.dump();
    const base::Json& entry = tests["tasks"][0];
    EXPECT_EQ(entry["args"], base::Json::array({"-m", "pytest"}));
    EXPECT_EQ(entry["exit_code"], c.testFailed ? 1.0 : 0.0) << entry.dump();
    EXPECT_EQ(entry.contains("error"), c.testFailed) << entry.dump();
    EXPECT_NE(entry.value("stdout", "").find(c.testFailed ? "1 failed" : "1 passed"), std::string::npos)
        << entry.dump();
  }
}

// A scan cancelled while a test task runs ends with the cancellation, not
// with a failed gate: the killed test did not fail, it was stopped.
TEST_F(qualityAppTest, ACancelledScanEndsWithTheCancellation) {
  const std::string started = path("started");
  write("pyproject.toml", "[project]\nname = \"slow\"\nversion = \"0.1.0\"\n");
  // Says it started (with its process id), then waits far longer than any
  // test runs.
  write("test_slow.py", "import os, time\n\ndef test_waits():\n    with open(" + base::Json(started).dump() +
                            ", 'w') as f:\n        f.write(str(os.getpid()))\n    time.sleep(600)\n");
  load();
  setDependencyPath("python", "/usr/bin/python3");
  setDependencyPath("ruff", diagnosticstest::standin("ruff-standin"));

  base::Json queued = call("run_quality_scan", base::Json::object());
  const std::string jobID = queued.value("job_id", "");
  ASSERT_FALSE(jobID.empty()) << queued.dump();
  std::string pid;
  for (int i = 0; i < 1200 && pid.empty(); i++) {
    pid = read("started");
    if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(pid.empty()) << "the test task never started";
  base::Json cancelled = call("manage_job", base::Json::object({{"action", "cancel"}, {"job_id", jobID}}));
  EXPECT_EQ(cancelled["job_id"], jobID) << cancelled.dump();

  base::Json snap = waitForJob(jobID);
  EXPECT_EQ(snap["status"], "cancelled") << snap.dump();
  EXPECT_EQ(snap.value("error", ""), "context canceled");
  const base::Json& result = snap["result"];
  ASSERT_TRUE(result.is_object()) << snap.dump();
  EXPECT_FALSE(result.contains("diagnostics_error")) << result.dump();
  EXPECT_EQ(result["diagnostics"]["checks"], base::Json::array({"all"})) << result.dump();
  const base::Json& tests = result["tests"];
  EXPECT_EQ(tests["failed"], 1.0) << tests.dump();
  ASSERT_EQ(tests["tasks"].size(), 1u) << tests.dump();
  EXPECT_EQ(tests["tasks"][0]["error"], "context canceled") << tests.dump();
  // The test's process went with the job.
  EXPECT_EQ(::kill(std::stoi(pid), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace qualitytest
