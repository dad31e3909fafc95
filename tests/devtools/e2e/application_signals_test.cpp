// The application process ended from outside while run_tests runs a real
// `go test` whose test sleeps. SIGTERM, SIGHUP and SIGINT wind it down like
// the host closing its input: the job ends cancelled, the process exits 0
// and nothing of the go test's process group is left. After SIGKILL the
// kernel ends `go` itself (its parent-death signal); the test binary it
// started lives on in the group until the next load finds the group in the
// data directory's records, kills it and marks the job interrupted; so it
// does with ten jobs running at once, and the database stays whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "devtools/core/process_identity.h"
#include "devtools/core/store.h"
#include "devtools/e2e/plugin_session.h"
#include "tools/process_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using devtools::processStat;
using e2esupport::eventually;
using e2esupport::runningMembers;

constexpr const char* noInstall = R"({"auto_install_dependencies": false})";

// Still the same process, and running something.
bool running(const processStat& process) {
  std::optional<processStat> now = devtools::readProcessStat(process.pid);
  return now && now->startTime == process.startTime && now->state != 'Z';
}

std::string linkTarget(const std::string& path) {
  std::error_code ec;
  fs::path target = fs::read_symlink(path, ec);
  return ec ? std::string() : target.string();
}

std::vector<base::Json> documents(const std::string& jsonl) {
  std::vector<base::Json> docs;
  std::istringstream in(jsonl);
  for (std::string line; std::getline(in, line);) {
    auto doc = base::parseJson(line);
    if (doc.ok()) docs.push_back(std::move(*doc));
  }
  return docs;
}

// The processes of one run_tests at the moment its test sleeps.
struct goTestRun {
  processStat plugin;  // the application process
  processStat leader;  // `go test`, the command the application started
  processStat binary;  // the compiled test binary `go` started
};

class ApplicationSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("devtools-signals-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    project_ = root_ / "project";
    fs::create_directories(project_);
    std::ofstream(project_ / "go.mod") << "module example.com/sleepy\n\ngo 1.19\n";
    std::ofstream(project_ / "sleepy_test.go") << R"(package sleepy

import (
	"os"
	"testing"
	"time"
)

func TestSleeps(t *testing.T) {
	if err := os.WriteFile("started", nil, 0o644); err != nil {
		t.Fatal(err)
	}
	time.Sleep(10 * time.Minute)
}
)";
  }

  void TearDown() override {
    // A failed test must not leave its sleeper behind.
    if (group_ > 0 && !runningMembers(group_).empty()) ::kill(-group_, SIGKILL);
    for (pid_t group : leftGroups_) {
      if (!runningMembers(group).empty()) ::kill(-group, SIGKILL);
    }
    fs::remove_all(root_);
  }

  std::vector<std::string> hostArgs(std::vector<std::string> calls) const {
    std::vector<std::string> args = {VEXLIN_HOST_PATH, "--jsonl", "--timeout", "0", "--config", noInstall,
                                     "--data-dir", dataDir().string()};
    args.insert(args.end(), calls.begin(), calls.end());
    args.insert(args.end(), {"--", DEVELOPER_TOOLS_PATH});
    return args;
  }

  // A host that runs the workspace's tests and waits for them.
  std::vector<std::string> runTestsHost() const {
    return hostArgs({"--workspace", project_.string(), "--call", "run_tests={}"});
  }

  // Waits until the test sleeps, then finds its processes.
  std::optional<goTestRun> whenTheTestSleeps() {
    if (!eventually([&] { return fs::exists(project_ / "started"); }, 300s)) return std::nullopt;
    const std::string application = fs::canonical(DEVELOPER_TOOLS_PATH).string();
    const std::string project = fs::canonical(project_).string();
    for (const processStat& p : devtools::listProcesses()) {
      const std::string proc = "/proc/" + std::to_string(p.pid);
      if (linkTarget(proc + "/cwd") != project || !linkTarget(proc + "/exe").ends_with(".test")) continue;
      std::optional<processStat> leader = devtools::readProcessStat(p.group);
      if (!leader) return std::nullopt;
      std::optional<processStat> plugin = devtools::readProcessStat(leader->parent);
      if (!plugin || linkTarget("/proc/" + std::to_string(plugin->pid) + "/exe") != application) return std::nullopt;
      group_ = p.group;
      return goTestRun{*plugin, *leader, p};
    }
    return std::nullopt;
  }

  fs::path dataDir() const { return root_ / "data"; }
  fs::path recordsDir() const { return dataDir() / "running-commands"; }

  size_t recordCount() const {
    std::error_code ec;
    size_t n = 0;
    for (fs::directory_iterator it(recordsDir(), ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }

  // The one tests job of the data directory's store.
  std::optional<devtools::developerJobRecord> testsJob() const {
    auto store = devtools::developerStore::open(dataDir().string());
    if (!store.ok()) return std::nullopt;
    auto rows = (*store)->jobRecords("tests", 0);
    (*store)->close().ignore();
    if (!rows.ok() || rows->size() != 1) return std::nullopt;
    return rows->front();
  }

  // Nothing of the run's group is left, nor a record of it, and its job
  // ended as given.
  void expectRunEnded(pid_t group, const std::string& status, const std::string& phase) const {
    EXPECT_TRUE(eventually([&] { return runningMembers(group).empty(); }, 30s));
    EXPECT_EQ(recordCount(), 0u);
    std::optional<devtools::developerJobRecord> job = testsJob();
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->Status, status);
    EXPECT_EQ(job->Phase, phase);
  }

  fs::path root_;
  fs::path project_;
  pid_t group_ = -1;
  std::set<pid_t> leftGroups_;
};

class TerminationSignalTest : public ApplicationSignalsTest, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationSignalTest, WindsDownLikeClosedInputAndLeavesNoProcess) {
  const int sig = GetParam();
  testsupport::ProcessHarness host(runTestsHost());
  std::optional<goTestRun> run = whenTheTestSleeps();
  ASSERT_TRUE(run.has_value()) << host.err();
  ASSERT_EQ(runningMembers(run->leader.pid).size(), 2u);

  ::kill(run->plugin.pid, sig);
  host.finish();

  std::vector<base::Json> docs = documents(host.out());
  const base::Json* exit = nullptr;
  const base::Json* call = nullptr;
  for (const base::Json& d : docs) {
    if (d.contains("exit")) exit = &d;
    if (d.contains("call")) call = &d;
  }
  ASSERT_NE(exit, nullptr) << host.out() << host.err();
  EXPECT_EQ((*exit)["exit"], base::Json::parse(R"({"code": 0})")) << host.err();
  // The running call was answered on the way down.
  ASSERT_NE(call, nullptr) << host.out();
  EXPECT_EQ((*call)["result"]["error"], "context canceled");
  EXPECT_NE(host.err().find(std::string("msg=process.shutdown_requested component=base signal=SIG") + ::sigabbrev_np(sig)),
            std::string::npos)
      << host.err();
  expectRunEnded(run->leader.pid, "cancelled", "cancelled");
}

INSTANTIATE_TEST_SUITE_P(EachSignal, TerminationSignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string("SIG") + ::sigabbrev_np(signal.param);
                         });

TEST_F(ApplicationSignalsTest, AfterSigkillTheNextLoadEndsWhatTheRunLeft) {
  std::optional<goTestRun> run;
  {
    testsupport::ProcessHarness host(runTestsHost());
    run = whenTheTestSleeps();
    ASSERT_TRUE(run.has_value()) << host.err();
    ASSERT_EQ(recordCount(), 1u);
    ::kill(run->plugin.pid, SIGKILL);
    host.finish();
  }
  // `go` died with the application; the test binary it started did not.
  EXPECT_TRUE(eventually([&] { return !running(run->leader); }, 30s));
  EXPECT_TRUE(running(run->binary));
  EXPECT_EQ(recordCount(), 1u);

  testsupport::ProcessHarness next(hostArgs({"--call", R"(manage_job={"action":"list"})"}));
  EXPECT_EQ(next.finish(), 0) << next.err();
  EXPECT_NE(next.err().find("msg=devtools.leftover_commands_ended component=devtools groups=1"), std::string::npos)
      << next.err();
  expectRunEnded(run->leader.pid, "interrupted", "application_restarted");
}

// Ten jobs running at once when the process is killed: each `make` dies with
// it, the `sleep` each started lives on in its group until the next load
// ends all ten groups and marks all ten jobs interrupted, with the database
// whole.
TEST_F(ApplicationSignalsTest, AfterSigkillWithTenJobsRunningTheNextLoadEndsThemAll) {
  const fs::path project = root_ / "make-project";
  e2esupport::writeMakeProject(project);
  const base::Json config = {
      {"data_dir", dataDir().string()}, {"workspace_root", project.string()}, {"max_parallel_jobs", 10}};
  constexpr size_t jobs = 10;
  std::set<std::string> ids;
  std::set<pid_t> groups;
  {
    e2esupport::loadedPlugin plugin;
    ASSERT_FALSE(plugin.load(config).error);
    const std::string task = plugin.firstTaskID();
    for (size_t i = 0; i < jobs; ++i) {
      base::Json job = plugin.data(
          "run_task", {{"task_id", task}, {"args", {"slow", "ID=" + std::to_string(i)}}, {"background", true}});
      ids.insert(e2esupport::textAt(job, "job_id"));
    }
    ASSERT_EQ(ids.size(), jobs);
    // Each job's group holds its make and the sleep it started.
    ASSERT_TRUE(eventually(
        [&] {
          for (size_t i = 0; i < jobs; ++i) {
            if (!fs::exists(project / ("started-" + std::to_string(i)))) return false;
          }
          return e2esupport::runningIn(project).size() == 2 * jobs;
        },
        120s));
    for (const processStat& p : e2esupport::runningIn(project)) groups.insert(p.group);
    leftGroups_ = groups;
    ASSERT_EQ(groups.size(), jobs);
    ASSERT_EQ(recordCount(), jobs);
    plugin.kill();
  }
  // The makes died with the application; their sleeps did not.
  EXPECT_TRUE(eventually([&] { return e2esupport::runningIn(project).size() == jobs; }, 30s));

  e2esupport::loadedPlugin next;
  ASSERT_FALSE(next.load(config).error);
  for (pid_t group : groups) EXPECT_TRUE(eventually([&] { return runningMembers(group).empty(); }, 30s)) << group;
  EXPECT_EQ(recordCount(), 0u);
  for (const std::string& id : ids) {
    base::Json job = next.data("manage_job", {{"action", "status"}, {"job_id", id}});
    EXPECT_EQ(job["status"], "interrupted") << job.dump();
    EXPECT_EQ(job["phase"], "application_restarted") << job.dump();
  }
  std::optional<host::ExitStatus> exit = next.finish();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->success()) << exit->describe();
  EXPECT_EQ(e2esupport::integrityCheck(dataDir() / "developer-tools.db"), "ok");
}

}  // namespace
