// The post-edit hooks, the debounced checks and their perceptions, and the
// automation tools, over real Go and stand-in Python checkers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "automation_fixture.h"
#include "base/scope_exit.h"
#include "base/timer.h"

namespace automationtest {
namespace {

using namespace std::chrono_literals;

const char* goMod = "module example.com/m\n\ngo 1.19\n";
const char* tidyMain = "package main\n\nfunc main() {}\n";
const char* untidyMain = "package main\n\nfunc main() {   }\n";

bool waitForFile(const std::string& file) {
  for (int i = 0; i < 1200; i++) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST_F(automationTest, HooksFollowTheWorkspaceAndTheSettings) {
  write("go.mod", goMod);
  write("main.go", tidyMain);
  load();
  const std::set<std::string> ids = {"edit-file-check", "file-writer-check", "write-file-check"};
  EXPECT_EQ(app_->services()->hostHooks(), ids);
  auto hooks = app_->services()->hooks();
  ASSERT_EQ(hooks.size(), 3u);
  const pluginsdk::HookDefinition& edit = hooks["edit-file-check"].definition;
  EXPECT_EQ(edit, (pluginsdk::HookDefinition{.ID = "edit-file-check",
                                             .Type = "tool.post_execute",
                                             .ToolName = "edit_file",
                                             .Async = true,
                                             .Priority = 100,
                                             .TimeoutSeconds = 120,
                                             .OnTimeout = "allow",
                                             .OnError = "allow"}));
  EXPECT_EQ(hooks["file-writer-check"].definition.ToolName, "file_writer");

  base::Json blocking = call("configure_automation", base::Json::object({{"mode", "blocking"}}));
  EXPECT_EQ(blocking["mode"], "blocking");
  EXPECT_EQ(blocking["registered_hooks"], base::Json::parse(R"(["edit-file-check", "file-writer-check", "write-file-check"])"));
  for (const auto& [id, entry] : app_->services()->hooks()) EXPECT_FALSE(entry.definition.Async) << id;

  struct {
    base::Json args;
    std::string error;
  } refused[] = {
      {base::Json::object({{"action", "bogus\""}}), R"(unsupported automation action "bogus\"")"},
      {base::Json::object({{"mode", "fast"}}), "mode must be background or blocking"},
      {base::Json::object({{"notification_policy", "never"}}), "notification_policy must be changes, always, or problems"},
      // The policy is written before the delay is refused, and stays.
      {base::Json::object({{"notification_policy", "always"}, {"debounce_ms", 49}}),
       "debounce_ms must be between 50 and 5000"},
      {base::Json::object({{"debounce_ms", -100}}), "debounce_ms must be between 50 and 5000"},
      {base::Json::object({{"debounce_ms", 5001}}), "debounce_ms must be between 50 and 5000"},
  };
  for (const auto& c : refused) EXPECT_EQ(call("configure_automation", c.args)["error"], c.error) << c.args.dump();
  base::Json status = call("automation_status", base::Json::object());
  EXPECT_EQ(status["notification_policy"], "always");
  EXPECT_EQ(status["debounce_ms"], 350.0);
  EXPECT_EQ(status["watching"], false);
  EXPECT_TRUE(status.contains("recent_jobs"));

  base::Json off = call("configure_automation", base::Json::object({{"action", "disable"}, {"debounce_ms", 5000}}));
  EXPECT_EQ(off["enabled"], false);
  EXPECT_EQ(off["debounce_ms"], 5000.0);
  EXPECT_TRUE(off["registered_hooks"].is_null());
  EXPECT_TRUE(app_->services()->hostHooks().empty());
  EXPECT_EQ(call("configure_automation", base::Json::object({{"action", "enable"}}))["enabled"], true);
  EXPECT_EQ(app_->services()->hostHooks(), ids);
}

TEST_F(automationTest, HookEventsAlwaysAllowAndQueueOnlyRegularFilesInside) {
  write("go.mod", goMod);
  write("main.go", tidyMain);
  write("pkg/a.go", "package pkg\n");
  const std::string outside = diagnosticstest::makeTempDir("devtools-auto-outside");
  std::ofstream(outside + "/secret.go") << "package secret\n";
  std::filesystem::create_symlink(outside + "/secret.go", path("escape.go"));
  std::filesystem::create_symlink("/dev/null", path("dev.go"));
  ASSERT_EQ(::mkfifo(path("pipe.go").c_str(), 0600), 0);
  // Nothing fires while the table runs.
  load(base::Json::object({{"debounce_ms", 5000}}));

  const base::Json queued = base::Json::object({{"diagnostics", "queued"}});
  struct {
    const char* name;
    base::Json payload;
    bool queues;
  } cases[] = {
      {"no payload keys", base::Json::object(), false},
      {"failed result", base::Json::parse(R"({"result": {"success": false, "data": {"path": "main.go"}}})"), false},
      {"result data path", base::Json::parse(R"({"result": {"success": true, "data": {"path": "main.go"}}})"), true},
      {"args path when the result has none", base::Json::parse(R"({"result": {"data": {}}, "args": {"path": "main.go"}})"), true},
      {"the call failed", base::Json::parse(R"({"error": "boom", "args": {"path": "main.go"}})"), false},
      {"a result that is not a map", base::Json::parse(R"({"result": "ok", "args": {"path": ")" + path("main.go") + R"("}})"), true},
      {"args that are not a map", base::Json::parse(R"({"args": ["main.go"]})"), false},
      {"a path that is a number", base::Json::parse(R"({"args": {"path": 5}})"), false},
      {"empty path", base::Json::parse(R"({"args": {"path": " "}})"), false},
      {"climbing out", base::Json::parse(R"({"args": {"path": "pkg/../../x.go"}})"), false},
      {"a link to a file outside", base::Json::parse(R"({"args": {"path": "escape.go"}})"), false},
      {"a directory", base::Json::parse(R"({"args": {"path": "pkg"}})"), false},
      {"a FIFO", base::Json::parse(R"({"args": {"path": "pipe.go"}})"), false},
      {"a device", base::Json::parse(R"({"args": {"path": "/dev/null"}})"), false},
      {"a link to a device", base::Json::parse(R"({"args": {"path": "dev.go"}})"), false},
      {"missing file", base::Json::parse(R"({"args": {"path": "gone.go"}})"), false},
  };
  for (const auto& c : cases) {
    pluginsdk::HookDecision decision = hook(c.payload);
    if (c.queues) {
      EXPECT_EQ(decision.Metadata, std::optional<base::Json>(queued)) << c.name;
    } else {
      EXPECT_FALSE(decision.Metadata.has_value()) << c.name;
    }
  }
  pluginsdk::HookEvent bare;
  EXPECT_FALSE(app_->automation->handleEditHook(base::background(), bare).value.Metadata.has_value());
  // Every queued event named main.go: one pending check.
  EXPECT_EQ(call("automation_status", base::Json::object())["pending_changes"], 1.0);
  std::filesystem::remove_all(outside);
}

TEST_F(automationTest, EditsWithinTheDelayLeadToOneCheckAndItsNewsIsPublished) {
  write("go.mod", goMod);
  write("main.go", untidyMain);
  load();
  for (const char* id : {"c1", "c2", "c3"}) {
    hook(base::Json::object({{"args", base::Json::object({{"path", "main.go"}})}, {"call_id", id}, {"node_id", "n1"}}));
    std::this_thread::sleep_for(100ms);
  }
  std::vector<base::Json> checks = endedChecks(1);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0]["status"], "succeeded") << checks[0].dump();
  auto sent = perceptions(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].chainID, "");  // no chain named: emitted
  const base::Json& message = sent[0].message;
  const base::Json& raw = message["raw_data"];
  EXPECT_EQ(raw["trigger"], base::Json::parse(R"({"kind": "vexlin_tool", "tool_name": "edit", "call_id": "c3", "node_id": "n1"})"));
  EXPECT_EQ(raw["event"], "diagnostics.completed");
  EXPECT_EQ(raw["new_count"], checks[0]["result"]["new_count"]);
  ASSERT_GE(raw["new_count"].get<double>(), 1.0);  // gofmt's finding is news
  const auto errors = raw["summary"]["errors"].get<int64_t>();
  const auto warnings = raw["summary"]["warnings"].get<int64_t>();
  EXPECT_EQ(message["text"], fmt::format("Developer Tools 自动检查完成：{} 个错误，{} 个警告。", errors, warnings));
  EXPECT_EQ(message["content"], message["text"]);
  EXPECT_EQ(message["message_uid"].get<std::string>().rfind("devtools:" + raw["workspace_id"].get<std::string>() + ":", 0), 0u);

  // The same finding again is no news under "changes"; under "problems" it is.
  hook(base::Json::object({{"args", base::Json::object({{"path", "main.go"}})}}));
  ASSERT_EQ(endedChecks(2).size(), 2u);
  EXPECT_EQ(app_->services()->perceptions().size(), 1u);
  call("configure_automation", base::Json::object({{"notification_policy", "problems"}}));
  hook(base::Json::object({{"args", base::Json::object({{"path", "main.go"}})}}));
  ASSERT_EQ(endedChecks(3).size(), 3u);
  EXPECT_EQ(perceptions(2).size(), 2u);
}

TEST_F(automationTest, BlockingChecksAnswerWhenDoneAndRouteToTheChain) {
  write("go.mod", goMod);
  write("main.go", untidyMain);
  load(base::Json::object({{"automation_mode", "blocking"},
                           {"_vexlin_application", base::Json::object({{"chain_id", "chain-7"}})}}));
  pluginsdk::HookDecision decision = hook(base::Json::parse(
      R"({"tool_name": "write_file", "call_id": "c9", "result": {"success": true, "data": {"path": "main.go"}}})"));
  EXPECT_EQ(decision.Metadata, std::optional<base::Json>(base::Json::object({{"diagnostics", "completed"}})));
  auto sent = app_->services()->perceptions();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].chainID, "chain-7");
  EXPECT_EQ(sent[0].message["raw_data"]["trigger"]["tool_name"], "write_file");
  EXPECT_TRUE(automaticJobs().empty());
}

TEST_F(automationTest, AFileEditedWhileItsCheckRunsIsSupersededAndTheNewerCheckPublishes) {
  const std::string signals = diagnosticstest::makeTempDir("devtools-auto-signals");
  ::setenv("DEVTOOLS_STANDIN_DIR", signals.c_str(), 1);
  write("pyproject.toml", "[project]\nname = \"x\"\n");
  write("app.py", "x = 1\n");
  load(base::Json::object({{"debounce_ms", 50}, {"notification_policy", "always"}}));
  ASSERT_FALSE((*app_->currentStore())
                   ->setSetting("dependency_paths",
                                base::Json::object({{"python", diagnosticstest::standin("python-standin-waits-for-edit")},
                                                    {"ruff", diagnosticstest::standin("ruff-standin")}})));
  hook(base::Json::object({{"args", base::Json::object({{"path", "app.py"}})}, {"call_id", "first"}}));
  ASSERT_TRUE(waitForFile(signals + "/started")) << endedChecks(1)[0].dump();
  write("app.py", "x = 2\n");
  hook(base::Json::object({{"args", base::Json::object({{"path", "app.py"}})}, {"call_id", "second"}}));
  std::ofstream(signals + "/proceed") << "";
  std::vector<base::Json> checks = endedChecks(2);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0]["result"], base::Json::object({{"status", "superseded"}, {"path", path("app.py")}}));
  EXPECT_EQ(checks[0]["status"], "succeeded");
  EXPECT_NE(checks[1]["result"].value("status", ""), "superseded") << checks[1].dump();
  auto sent = perceptions(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message["raw_data"]["trigger"]["call_id"], "second");
  ::unsetenv("DEVTOOLS_STANDIN_DIR");
  std::filesystem::remove_all(signals);
}

TEST_F(automationTest, AWatchedOutsideWriteIsCheckedWithAFilesystemTrigger) {
  write("go.mod", goMod);
  write("main.go", tidyMain);
  load(base::Json::object({{"debounce_ms", 50}, {"notification_policy", "always"}}), true);
  EXPECT_EQ(call("automation_status", base::Json::object())["watching"], true);
  write("main.go", untidyMain);
  auto sent = perceptions(1);
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(sent[0].message["raw_data"]["trigger"],
            base::Json::parse(R"({"kind": "filesystem", "tool_name": "edit", "call_id": "", "node_id": ""})"));
  // A reopen without watching stops it.
  call("open_workspace", base::Json::object({{"root", root_}}));
  EXPECT_EQ(call("automation_status", base::Json::object())["watching"], false);
}

}  // namespace
}  // namespace automationtest

namespace automationtest {
namespace {

// A burst of writes to many files (a checkout, a code generator) keeps a
// bounded number of pending checks; the files beyond it are not checked,
// the status counts them, and an edit the hook cannot queue is answered
// "dropped" with the reason.
TEST_F(automationTest, ABurstOfWritesKeepsPendingChecksBounded) {
  write("go.mod", goMod);
  write("main.go", tidyMain);
  load(base::Json::object({{"debounce_ms", 5000}}));
  auto workspace = app_->services()->snapshot()->workspace;
  const devtools::checkTrigger trigger{"filesystem", "edit", "", ""};
  // Every debounce waits behind this timer's callback on the one timer
  // thread, so no check fires while the burst is counted, however slowly a
  // loaded machine or a sanitizer build schedules it.
  std::promise<void> holding;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  base::Timer hold(std::chrono::milliseconds(0), [&holding, released] {
    holding.set_value();
    released.wait();
  });
  base::ScopeExit releaseOnExit([&] { release.set_value(); });
  holding.get_future().wait();
  for (int i = 0; i < 10000; i++) {
    app_->automation->scheduleAutomaticCheck(path("gen/f" + std::to_string(i) + ".go"), trigger, workspace->ID,
                                             workspace->Generation);
  }
  base::Json status = call("automation_status", base::Json::object());
  EXPECT_EQ(status["pending_changes"], static_cast<double>(devtools::maxPendingChecks));
  const auto beyond = static_cast<double>(10000 - devtools::maxPendingChecks);
  EXPECT_EQ(status["dropped_checks"], beyond);
  // A file already pending is still rescheduled.
  app_->automation->scheduleAutomaticCheck(path("gen/f0.go"), trigger, workspace->ID, workspace->Generation);
  EXPECT_EQ(call("automation_status", base::Json::object())["pending_changes"],
            static_cast<double>(devtools::maxPendingChecks));
  EXPECT_EQ(call("automation_status", base::Json::object())["dropped_checks"], beyond);
  const pluginsdk::HookDecision edited = hook(base::Json::object({{"args", base::Json::object({{"path", "main.go"}})}}));
  EXPECT_EQ(edited.Metadata, std::optional<base::Json>(base::Json::object(
                                 {{"diagnostics", "dropped"}, {"reason", "too many pending checks"}})));
  status = call("automation_status", base::Json::object());
  EXPECT_EQ(status["pending_changes"], static_cast<double>(devtools::maxPendingChecks));
  EXPECT_EQ(status["dropped_checks"], beyond + 1);
  releaseOnExit.release();
  release.set_value();
  app_->automation->stopTimersAndWatcher();
  EXPECT_EQ(call("automation_status", base::Json::object())["pending_changes"], 0.0);
}

}  // namespace
}  // namespace automationtest
