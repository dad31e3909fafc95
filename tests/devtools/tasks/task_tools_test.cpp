// list_tasks and run_task over real projects: npm scripts, a Makefile whose
// recipe misbehaves on request, and Go modules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "devtools/tasks/task_fixture.h"

namespace taskstest {
namespace {

// A number no other test's sleeping process uses, to find this test's
// processes in the process table.
std::string uniqueSeconds(int slot) { return std::to_string(90000 + (::getpid() % 5000) * 8 + slot); }

// A Makefile whose default target does what MODE asks, each mode a way for a
// task to misbehave; SECS marks its sleeping processes.
const char* misbehavingMakefile =
    "all:\n"
    "\t@case \"$(MODE)\" in \\\n"
    "\t  endless) yes endless-$(SECS) ;; \\\n"
    "\t  grandchild) sleep $(SECS) > /dev/null 2>&1 & echo started ;; \\\n"
    "\t  grandchild-holding-output) sleep $(SECS) & echo started ;; \\\n"
    "\t  ignores-term) trap '' TERM; echo started; sleep $(SECS) ;; \\\n"
    "\t  forever) echo started; sleep $(SECS) ;; \\\n"
    "\tesac\n";

TEST_F(taskToolsTest, ListTasksFiltersByKindAndComponent) {
  goModule("", "example.com/m");
  load();
  auto tests = call("list_tasks", base::Json::object({{"kind", "test"}}));
  ASSERT_EQ(tests.error, "");
  ASSERT_EQ(tests.data["count"], 2.0);
  EXPECT_EQ(tests.data["tasks"][0]["name"], "Go test");
  EXPECT_EQ(tests.data["tasks"][1]["name"], "Go race test");
  EXPECT_EQ(tests.data["tasks"][1]["args"], base::Json::parse(R"(["test", "-race", "./..."])"));
  auto all = call("list_tasks", base::Json::object());
  EXPECT_EQ(all.data["count"], 4.0);
  auto other = call("list_tasks", base::Json::object({{"component_id", "0123456789abcdef"}}));
  EXPECT_EQ(other.data["count"], 0.0);
  EXPECT_TRUE(other.data["tasks"].is_null());
}

TEST_F(taskToolsTest, ExtraArgumentsAndEnvironmentReachTheProgramAsTheyAre) {
  write("package.json", R"({"name": "web", "private": true, "scripts": {"show": "node show.js"}})");
  write("show.js", "console.log(JSON.stringify({args: process.argv.slice(2), greeting: process.env.GREETING}));\n");
  load();
  const std::string id = taskID(":script:show");
  // Option-like and shell-like texts are plain arguments: npm's "--" hands
  // them on to the script.
  const base::Json extra = base::Json::parse(R"x(["--", "--output=/etc/x", "; rm -rf ~", "$(id)"])x");
  auto ran = call("run_task", base::Json::object({{"task_id", id},
                                                  {"args", extra},
                                                  {"env", base::Json::object({{"GREETING", "hi there"}})}}));
  ASSERT_EQ(ran.error, "");
  ASSERT_EQ(ran.data["status"], "succeeded") << ran.data.dump();
  const base::Json& result = ran.data["result"];
  EXPECT_EQ(result["task_id"], id);
  EXPECT_EQ(result["name"], "show");
  EXPECT_EQ(result["kind"], "task");
  EXPECT_EQ(result["dir"], root_);
  EXPECT_EQ(result["args"], base::Json::parse(R"x(["run", "show", "--", "--output=/etc/x", "; rm -rf ~", "$(id)"])x"));
  const std::string out = result["stdout"].get<std::string>();
  const std::string lastLine = out.substr(out.rfind('{'));
  EXPECT_EQ(base::Json::parse(lastLine),
            base::Json::parse(R"x({"args": ["--output=/etc/x", "; rm -rf ~", "$(id)"], "greeting": "hi there"})x"));
  EXPECT_NE(ran.data["log"].get<std::string>().find(R"x(npm run show -- --output=/etc/x "; rm -rf ~" $(id))x"),
            std::string::npos)
      << ran.data["log"];
  EXPECT_FALSE(std::filesystem::exists("/etc/x"));
}

TEST_F(taskToolsTest, BadArgumentsFailBeforeAnyJobStarts) {
  goModule("", "example.com/m");
  load();
  const std::string build = taskID(":build");
  struct {
    base::Json args;
    std::string error;
  } cases[] = {
      {base::Json::object(), "task not found: "},
      {base::Json::object({{"task_id", "go:nope:build"}}), "task not found: go:nope:build"},
      {base::Json::object({{"task_id", build}, {"args", "-v"}}), "args must be an array of strings"},
      {base::Json::object({{"task_id", build}, {"env", base::Json::object({{"GOFLAGS", "-v"}, {"PORT", 8080}})}}),
       "environment variable PORT must be a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("run_task", c.args).error, c.error) << c.args.dump();
  EXPECT_TRUE((*app_->currentJobManager())->snapshots("", 50).empty());
}

TEST_F(taskToolsTest, ServiceTasksRunInTheBackgroundUnlessTheCallerWaits) {
  const std::string token = uniqueSeconds(0);
  write("package.json", R"({"name": "web", "private": true, "scripts": {"dev": "node dev.js )" + token +
                            R"(", "start": "node -e \"console.log('up')\""}})");
  write("dev.js", "console.log('listening');\nsetInterval(() => {}, 1000);\n");
  load();
  auto started = call("run_task", base::Json::object({{"task_id", taskID(":script:dev")}}));
  ASSERT_EQ(started.error, "");
  const std::string status = started.data["status"].get<std::string>();
  EXPECT_TRUE(status == "queued" || status == "running") << status;
  const std::string id = started.data["job_id"].get<std::string>();
  ASSERT_TRUE(logShows(id, "listening"));
  ASSERT_EQ(call("manage_job", base::Json::object({{"action", "cancel"}, {"job_id", id}})).error, "");
  EXPECT_EQ(finished(id)["status"], "cancelled");
  EXPECT_TRUE(processesLeft({"node", "dev.js", token}).empty());

  auto waited = call("run_task", base::Json::object({{"task_id", taskID(":script:start")}, {"background", false}}));
  ASSERT_EQ(waited.error, "");
  EXPECT_EQ(waited.data["status"], "succeeded");
  EXPECT_NE(waited.data["result"]["stdout"].get<std::string>().find("up\n"), std::string::npos);
  // A value that is not yes or no keeps the kind's default.
  auto unreadable = call("run_task", base::Json::object({{"task_id", taskID(":script:start")}, {"background", "soon"}}));
  ASSERT_EQ(unreadable.error, "");
  EXPECT_NE(unreadable.data["status"], "succeeded");
  finished(unreadable.data["job_id"].get<std::string>());
}

TEST_F(taskToolsTest, MisbehavingTasksEndWithTheirJobAndLeaveNoProcess) {
  write("Makefile", misbehavingMakefile);
  load({{"command_timeout_seconds", 2}});
  const std::string id = taskID(":default");
  struct {
    std::string mode;
    int64_t timeoutSeconds;
    std::string status;
    std::string errorStart;
  } cases[] = {
      {"endless", 2, "failed", "command timed out after 2s: "},
      {"grandchild", 60, "succeeded", ""},
      // The leftover holds the output pipes: the run still ends when make does.
      {"grandchild-holding-output", 60, "succeeded", ""},
      // Zero takes the setting (2 s here).
      {"forever", 0, "failed", "command timed out after 2s: "},
  };
  int slot = 1;
  for (const auto& c : cases) {
    const std::string secs = uniqueSeconds(slot++);
    auto ran = call("run_task", base::Json::object({{"task_id", id},
                                                    {"args", {"MODE=" + c.mode, "SECS=" + secs}},
                                                    {"timeout_seconds", c.timeoutSeconds}}));
    ASSERT_EQ(ran.error, "") << c.mode;
    EXPECT_EQ(ran.data["status"], c.status) << c.mode << ": " << ran.data.dump().substr(0, 2000);
    EXPECT_EQ(ran.data.value("error", "").substr(0, c.errorStart.size()), c.errorStart) << c.mode;
    EXPECT_TRUE(ran.data["result"].is_object()) << c.mode;  // a failed run keeps its record
    EXPECT_TRUE(processesLeft({"sleep", secs}).empty()) << c.mode;
    EXPECT_TRUE(processesLeft({"yes", "endless-" + secs}).empty()) << c.mode;
  }
}

TEST_F(taskToolsTest, CancellingKillsATaskThatIgnoresTerminationRequests) {
  write("Makefile", misbehavingMakefile);
  load();
  const std::string secs = uniqueSeconds(6);
  auto started = call("run_task", base::Json::object({{"task_id", taskID(":default")},
                                                      {"args", {"MODE=ignores-term", "SECS=" + secs}},
                                                      {"background", true}}));
  ASSERT_EQ(started.error, "");
  const std::string id = started.data["job_id"].get<std::string>();
  ASSERT_TRUE(logShows(id, "started"));
  ASSERT_EQ(call("manage_job", base::Json::object({{"action", "cancel"}, {"job_id", id}})).error, "");
  base::Json done = finished(id);
  EXPECT_EQ(done["status"], "cancelled");
  EXPECT_EQ(done["error"], "context canceled");
  EXPECT_TRUE(processesLeft({"sleep", secs}).empty());
}

TEST_F(taskToolsTest, AWaitingCallThatEndsCancelsItsJob) {
  write("Makefile", misbehavingMakefile);
  load();
  const std::string secs = uniqueSeconds(7);
  auto [ctx, cancel] = base::withCancel(base::background());
  std::thread canceller([this, cancel = cancel] {
    auto jobs = app_->currentJobManager();
    for (int i = 0; i < 1200; i++) {
      auto running = (*jobs)->snapshots("task", 1);
      if (!running.empty() && logShows(running[0]["job_id"].get<std::string>(), "started")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    cancel();
  });
  auto ran = call("run_task",
                  base::Json::object({{"task_id", taskID(":default")}, {"args", {"MODE=forever", "SECS=" + secs}}}), ctx);
  canceller.join();
  EXPECT_EQ(ran.error, "context canceled");
  auto jobs = (*app_->currentJobManager())->snapshots("task", 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(finished(jobs[0]["job_id"].get<std::string>())["status"], "cancelled");
  EXPECT_TRUE(processesLeft({"sleep", secs}).empty());
}

TEST_F(taskToolsTest, ATaskWhoseProgramOrDirectoryIsGoneFailsItsJob) {
  goModule("svc", "example.com/svc");
  write("web/package.json", R"({"name": "web", "private": true, "scripts": {"build": "bun build.ts"}})");
  write("web/bun.lock", "{}\n");
  load();
  std::filesystem::remove_all(path("svc"));
  auto vanished = call("run_task", base::Json::object({{"task_id", taskID(":build")}}));
  ASSERT_EQ(vanished.error, "");
  EXPECT_EQ(vanished.data["status"], "failed");
  const std::string error = vanished.data["error"].get<std::string>();
  EXPECT_NE(error.find("chdir " + path("svc") + ": no such file or directory"), std::string::npos) << error;

  auto unavailable = call("run_task", base::Json::object({{"task_id", taskID(":script:build")}}));
  ASSERT_EQ(unavailable.error, "");
  EXPECT_EQ(unavailable.data["status"], "failed");
  EXPECT_EQ(unavailable.data["error"], "task command is unavailable: bun");
  EXPECT_FALSE(unavailable.data.contains("result")) << unavailable.data.dump();
}

}  // namespace
}  // namespace taskstest
