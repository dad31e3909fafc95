// The edit automation end to end: the host program drives a real
// developer-tools process over a small Go module, sends post-edit hook
// events, pauses while the debounced checks run, and the tests read the
// hook answers, the perceptions and automation_status from what it prints.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "tools/host_output.h"
#include "tools/process_harness.h"

namespace {

using base::Json;
using testsupport::collect;
using testsupport::HostRun;
using testsupport::ProcessHarness;

// How long the host waits for queued checks: the debounce these tests set
// and a check of one small file, with room for a cold Go build cache. Every
// test that waits this long also shows, through automation_status, that its
// checks completed, and so that every perception they send is out.
constexpr std::string_view checksSettle = "3s";

// gofmt reports this file; nothing else does.
constexpr std::string_view unformattedMain = "package main\nfunc  main( ) {\n}\n";

// The recent_jobs of the run's last automation_status call.
Json recentJobs(const HostRun& r) {
  Json jobs;
  for (const auto& d : r.all("call")) {
    if (d["call"]["name"] == "automation_status") jobs = d["result"]["data"].value("recent_jobs", Json());
  }
  return jobs;
}

// Everything the run printed, for a failure's message.
std::string printed(const HostRun& r) { return r.out + r.err; }

// The --hook action for a finished edit_file call on `path`, as the host
// sends it to the post-edit hook.
std::string editHook(const std::string& path, const std::string& callID) {
  Json payload = {{"tool_name", "edit_file"},
                  {"call_id", callID},
                  {"args", {{"path", path}}},
                  {"result", {{"success", true}, {"data", {{"path", path}}}}}};
  return "edit-file-check=" + Json{{"name", "edit_file"}, {"payload", payload}}.dump();
}

// A perception's raw_data.trigger.
Json trigger(const std::string& kind, const std::string& toolName, const std::string& callID) {
  return {{"kind", kind}, {"tool_name", toolName}, {"call_id", callID}, {"node_id", ""}};
}

const std::string warningText = "Developer Tools 自动检查完成：0 个错误，1 个警告。";

class AutomationE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("GOPROXY", "off", 1);
    ::setenv("GOFLAGS", "-mod=mod", 1);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = std::filesystem::temp_directory_path() / fmt::format("devtools-automation-{}-{}", ::getpid(), name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The application compares resolved paths.
    dir_ = std::filesystem::canonical(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A Go module in its own folder whose main.go gofmt reports; its root.
  std::string goModule(const std::string& name) {
    const auto root = dir_ / name;
    std::filesystem::create_directories(root);
    std::ofstream(root / "go.mod") << "module example.com/m\n\ngo 1.19\n";
    std::ofstream(root / "main.go") << unformattedMain;
    return root.string();
  }

  // The host's command line: a data directory of its own per run, `options`,
  // then the application.
  std::vector<std::string> hostArgv(const std::string& run, const std::vector<std::string>& options) {
    // No toolchain is installed behind the tests' back.
    std::vector<std::string> argv = {VEXLIN_HOST_PATH, "--jsonl", "--data-dir", (dir_ / (run + "-data")).string(),
                                     "--config", R"({"auto_install_dependencies": false})"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", DEVELOPER_TOOLS_PATH});
    return argv;
  }

  std::filesystem::path dir_;
};

TEST_F(AutomationE2ETest, EditHookQueuesACheckThatReportsOnePerception) {
  const std::string root = goModule("ws");
  ProcessHarness host(hostArgv("ws", {"--workspace", root, "--settings", R"({"debounce_ms": 50})", "--hook",
                                      editHook("main.go", "c1"), "--pause", std::string(checksSettle), "--call",
                                      "automation_status"}));
  HostRun r = collect(host);
  ASSERT_EQ(r.code, 0) << printed(r);

  const Json hook = r.all("hook").at(0);
  EXPECT_EQ(hook["result"], Json::parse(R"({"decision": "allow", "metadata": {"diagnostics": "queued"}})"));
  auto perceptions = r.all("perception");
  ASSERT_EQ(perceptions.size(), 1u) << printed(r);
  // Answered first, checked later.
  EXPECT_LT(r.indexOf("hook"), r.indexOf("perception"));
  EXPECT_FALSE(perceptions[0].contains("target_chain_id"));
  const Json& message = perceptions[0]["perception"];
  EXPECT_EQ(message["text"], warningText);
  const Json& raw = message["raw_data"];
  EXPECT_EQ(raw["trigger"], trigger("vexlin_tool", "edit", "c1"));
  EXPECT_EQ(raw["new_count"], 1);
  EXPECT_EQ(raw["resolved_count"], 0);
  EXPECT_EQ(raw["summary"]["errors"], 0);
  EXPECT_EQ(raw["summary"]["warnings"], 1);
  ASSERT_EQ(raw["diagnostics"].size(), 1u);
  EXPECT_EQ(raw["diagnostics"][0]["source"], "gofmt");
  EXPECT_EQ(raw["diagnostics"][0]["path"], "main.go");

  const Json jobs = recentJobs(r);
  ASSERT_EQ(jobs.size(), 1u) << printed(r);
  EXPECT_EQ(jobs[0]["kind"], "automatic_diagnostics");
  EXPECT_EQ(jobs[0]["status"], "succeeded");
  EXPECT_EQ(jobs[0]["result"]["targets"], Json::array({"main.go"}));
}

TEST_F(AutomationE2ETest, EditsWithinTheDebounceMakeOneCheckForTheLast) {
  const std::string root = goModule("ws");
  ProcessHarness host(hostArgv("ws", {"--workspace", root, "--settings", R"({"debounce_ms": 600})", "--hook",
                                      editHook("main.go", "c1"), "--pause", "100ms", "--hook",
                                      editHook("main.go", "c2"), "--pause", "100ms", "--hook",
                                      editHook("main.go", "c3"), "--pause", std::string(checksSettle), "--call",
                                      "automation_status"}));
  HostRun r = collect(host);
  ASSERT_EQ(r.code, 0) << printed(r);

  auto hooks = r.all("hook");
  ASSERT_EQ(hooks.size(), 3u);
  for (const auto& hook : hooks) EXPECT_EQ(hook["result"]["metadata"]["diagnostics"], "queued");
  const Json jobs = recentJobs(r);
  ASSERT_EQ(jobs.size(), 1u) << printed(r);
  EXPECT_EQ(jobs[0]["status"], "succeeded");
  auto perceptions = r.all("perception");
  ASSERT_EQ(perceptions.size(), 1u) << printed(r);
  EXPECT_EQ(perceptions[0]["perception"]["raw_data"]["trigger"], trigger("vexlin_tool", "edit", "c3"));
}

TEST_F(AutomationE2ETest, ASecondCheckOfAnUnchangedFileIsNewsUnderProblemsOnly) {
  // Both policies at once, each with a module and a process of its own.
  auto start = [&](const std::string& policy) {
    const std::string root = goModule(policy);
    return std::make_unique<ProcessHarness>(hostArgv(
        policy, {"--workspace", root, "--settings",
                 Json{{"debounce_ms", 50}, {"notification_policy", policy}}.dump(), "--hook", editHook("main.go", "c1"),
                 "--pause", std::string(checksSettle), "--hook", editHook("main.go", "c2"), "--pause",
                 std::string(checksSettle), "--call", "automation_status"}));
  };
  auto changesHost = start("changes");
  auto problemsHost = start("problems");
  HostRun changes = collect(*changesHost);
  HostRun problems = collect(*problemsHost);

  for (const HostRun* r : {&changes, &problems}) {
    ASSERT_EQ(r->code, 0) << printed(*r);
    // Both edits were checked; the newest check comes first.
    const Json jobs = recentJobs(*r);
    ASSERT_EQ(jobs.size(), 2u) << printed(*r);
    EXPECT_EQ(jobs[0]["status"], "succeeded");
    EXPECT_EQ(jobs[1]["status"], "succeeded");
    EXPECT_EQ(jobs[1]["result"]["new_count"], 1);
    EXPECT_EQ(jobs[0]["result"]["new_count"], 0);
    EXPECT_EQ(jobs[0]["result"]["summary"]["warnings"], 1);
  }

  // "changes": the second check found nothing new or resolved.
  auto changed = changes.all("perception");
  ASSERT_EQ(changed.size(), 1u) << printed(changes);
  EXPECT_EQ(changed[0]["perception"]["raw_data"]["trigger"]["call_id"], "c1");

  // "problems": the open warning is reported again.
  auto reported = problems.all("perception");
  ASSERT_EQ(reported.size(), 2u) << printed(problems);
  EXPECT_EQ(reported[0]["perception"]["raw_data"]["trigger"]["call_id"], "c1");
  EXPECT_EQ(reported[1]["perception"]["raw_data"]["trigger"]["call_id"], "c2");
  EXPECT_EQ(reported[1]["perception"]["raw_data"]["new_count"], 0);
  EXPECT_EQ(reported[1]["perception"]["text"], warningText);
}

TEST_F(AutomationE2ETest, BlockingModeReportsBeforeAnsweringAndRoutesToTheChain) {
  auto start = [&](const std::string& run, const std::vector<std::string>& chain) {
    std::vector<std::string> options = {"--workspace", goModule(run), "--settings", R"({"automation_mode": "blocking"})",
                                        "--hook", editHook("main.go", "c1")};
    options.insert(options.end(), chain.begin(), chain.end());
    return std::make_unique<ProcessHarness>(hostArgv(run, options));
  };
  auto plainHost = start("plain", {});
  auto routedHost = start("routed", {"--chain-id", "chain-x"});
  HostRun plain = collect(*plainHost);
  HostRun routed = collect(*routedHost);

  for (const HostRun* r : {&plain, &routed}) {
    ASSERT_EQ(r->code, 0) << printed(*r);
    EXPECT_EQ(r->all("hook").at(0)["result"],
              Json::parse(R"({"decision": "allow", "metadata": {"diagnostics": "completed"}})"));
    auto perceptions = r->all("perception");
    ASSERT_EQ(perceptions.size(), 1u) << printed(*r);
    // The check and its perception happen inside the hook call.
    EXPECT_LT(r->indexOf("perception"), r->indexOf("hook"));
    const Json& raw = perceptions[0]["perception"]["raw_data"];
    EXPECT_EQ(raw["trigger"], trigger("vexlin_tool", "edit_file", "c1"));
    EXPECT_EQ(raw["new_count"], 1);
  }
  EXPECT_FALSE(plain.all("perception")[0].contains("target_chain_id"));
  EXPECT_EQ(routed.all("perception")[0]["target_chain_id"], "chain-x");
}

TEST_F(AutomationE2ETest, LinkToAFileOutsideTheWorkspaceIsNotChecked) {
  const std::string root = goModule("ws");
  std::ofstream(dir_ / "outside.go") << unformattedMain;
  std::filesystem::create_symlink(dir_ / "outside.go", std::filesystem::path(root) / "linked.go");
  // The edit of main.go afterwards shows that the wait was long enough for a
  // check to report.
  ProcessHarness host(hostArgv("ws", {"--workspace", root, "--settings", R"({"debounce_ms": 50})", "--hook",
                                      editHook("linked.go", "c1"), "--hook", editHook("main.go", "c2"), "--pause",
                                      std::string(checksSettle), "--call", "automation_status"}));
  HostRun r = collect(host);
  ASSERT_EQ(r.code, 0) << printed(r);

  auto hooks = r.all("hook");
  ASSERT_EQ(hooks.size(), 2u);
  EXPECT_EQ(hooks[0]["result"], Json::parse(R"({"decision": "allow"})"));
  EXPECT_EQ(hooks[1]["result"]["metadata"]["diagnostics"], "queued");
  const Json jobs = recentJobs(r);
  ASSERT_EQ(jobs.size(), 1u) << printed(r);
  EXPECT_EQ(jobs[0]["status"], "succeeded");
  EXPECT_EQ(jobs[0]["result"]["targets"], Json::array({"main.go"}));
  auto perceptions = r.all("perception");
  ASSERT_EQ(perceptions.size(), 1u) << printed(r);
  EXPECT_EQ(perceptions[0]["perception"]["raw_data"]["trigger"]["call_id"], "c2");
}

TEST_F(AutomationE2ETest, WatcherChecksAFileWrittenOutsideTheHost) {
  const std::string root = goModule("ws");
  const std::string open = "open_workspace=" + Json{{"root", root}, {"watch", true}}.dump();
  // A long pause that the test ends with an interrupt once the perception is
  // out; the file is written while the host pauses.
  ProcessHarness host(hostArgv("ws", {"--settings", R"({"debounce_ms": 50})", "--call", open, "--pause", "2m"}));
  ASSERT_TRUE(host.waitForStdout(R"("name":"open_workspace")")) << host.out() << host.err();
  std::ofstream(std::filesystem::path(root) / "extra.go") << "package main\nfunc  extra( ) {}\n";
  ASSERT_TRUE(host.waitForStdout(R"({"perception")")) << host.out() << host.err();
  host.signal(SIGINT);
  HostRun r = collect(host);
  EXPECT_EQ(r.code, 130) << printed(r);
  EXPECT_EQ(r.docs.back(), Json::parse(R"({"exit": {"code": 0}})"));

  const Json call = r.all("call").at(0);
  EXPECT_EQ(call["result"]["success"], true);
  EXPECT_EQ(call["result"]["data"]["hooks"]["watching"], true);
  auto perceptions = r.all("perception");
  ASSERT_EQ(perceptions.size(), 1u) << printed(r);
  const Json& raw = perceptions[0]["perception"]["raw_data"];
  EXPECT_EQ(raw["trigger"], trigger("filesystem", "edit", ""));
  EXPECT_EQ(raw["new_count"], 1);
  ASSERT_EQ(raw["diagnostics"].size(), 1u);
  EXPECT_EQ(raw["diagnostics"][0]["path"], "extra.go");
}

}  // namespace
