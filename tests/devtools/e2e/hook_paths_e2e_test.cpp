// Every way a post-edit hook event goes, through the host program's --hook
// option over the real application and the fixture projects: each of the
// three hooks (edit_file, write_file, file_writer) in background and in
// blocking mode with the edited path given each way an event carries it;
// every event that must not start a check; and the hooks registered again
// and withdrawn while the host runs.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/json.h"
#include "devtools/e2e/tool_fixture.h"
#include "tools/host_output.h"
#include "tools/process_harness.h"

namespace {

using namespace toolcases;
using testsupport::collect;
using testsupport::HostRun;
using testsupport::ProcessHarness;

std::vector<std::string> hostArgv(const fixtureProjects& fixture, const Json& settings,
                                  const std::vector<std::string>& actions) {
  std::vector<std::string> argv = {VEXLIN_HOST_PATH, "--jsonl",
                                   "--data-dir",     fixture.dataDir().string(),
                                   "--workspace",    fixture.root().string(),
                                   "--config",       noInstall().dump(),
                                   "--settings",     settings.dump()};
  argv.insert(argv.end(), actions.begin(), actions.end());
  argv.insert(argv.end(), {"--", DEVELOPER_TOOLS_PATH});
  return argv;
}

std::string hookAction(const std::string& id, const Json& payload, const std::string& name) {
  return id + "=" + Json{{"name", name}, {"payload", payload}}.dump();
}

// How the event names the edited file: in the tool's result data or only
// in its arguments, relative to the workspace or absolute.
enum class pathIn { resultRelative, argsAbsolute, resultAbsoluteOverArgs };

struct hookCase {
  std::string name;
  std::string hookID;
  std::string toolName;
  pathIn path;
  std::string mode;  // "background" or "blocking"
};

std::ostream& operator<<(std::ostream& out, const hookCase& c) { return out << c.name; }

std::vector<hookCase> hookCases() {
  std::vector<hookCase> cases;
  for (const std::string mode : {"background", "blocking"}) {
    cases.push_back({"edit_file_" + mode, "edit-file-check", "edit_file", pathIn::resultRelative, mode});
    cases.push_back({"write_file_" + mode, "write-file-check", "write_file", pathIn::argsAbsolute, mode});
    cases.push_back({"file_writer_" + mode, "file-writer-check", "file_writer", pathIn::resultAbsoluteOverArgs, mode});
  }
  return cases;
}

Json editPayload(const hookCase& c, const fixtureProjects& fixture) {
  const std::string absolute = (fixture.root() / "go" / "messy.go").string();
  Json payload = {{"tool_name", c.toolName}, {"call_id", "call-" + c.toolName}, {"node_id", "node-7"}};
  switch (c.path) {
    case pathIn::resultRelative:
      payload["args"] = {{"path", "go/messy.go"}};
      payload["result"] = {{"success", true}, {"data", {{"path", "go/messy.go"}}}};
      break;
    case pathIn::argsAbsolute:
      payload["args"] = {{"path", absolute}};
      payload["result"] = {{"success", true}};
      break;
    case pathIn::resultAbsoluteOverArgs:
      payload["args"] = {{"path", "go/not-this-one.go"}};
      payload["result"] = {{"success", true}, {"data", {{"path", absolute}}}};
      break;
  }
  return payload;
}

class HookPathTest : public ::testing::TestWithParam<hookCase> {};

// The edited file is checked once and the outcome comes back as a
// perception: after the answer in background mode, before it in blocking
// mode, where the trigger names the host's tool.
TEST_P(HookPathTest, AnEditIsCheckedAndReported) {
  const hookCase& c = GetParam();
  fixtureProjects fixture;
  const bool blocking = c.mode == "blocking";
  const Json settings = {{"automation_mode", c.mode}, {"debounce_ms", 50}};
  std::vector<std::string> actions = {"--hook", hookAction(c.hookID, editPayload(c, fixture), c.toolName)};
  // In background mode the host waits until the perception is out, then is
  // interrupted.
  if (!blocking) actions.insert(actions.end(), {"--pause", "90s"});
  ProcessHarness host(hostArgv(fixture, settings, actions));
  if (!blocking) {
    ASSERT_TRUE(host.waitForStdout(R"({"perception")")) << host.out() << host.err();
    host.signal(SIGINT);
  }
  const HostRun r = collect(host);
  EXPECT_EQ(r.code, blocking ? 0 : 130) << r.out << r.err;
  EXPECT_EQ(r.docs.back(), Json::parse(R"({"exit": {"code": 0}})"));
  EXPECT_EQ(r.first("loaded")["loaded"]["hooks"],
            Json::parse(R"(["edit-file-check", "write-file-check", "file-writer-check"])"));

  const auto hooks = r.all("hook");
  ASSERT_EQ(hooks.size(), 1u) << r.out;
  EXPECT_EQ(hooks[0]["hook"]["id"], c.hookID);
  EXPECT_EQ(hooks[0]["result"],
            Json({{"decision", "allow"}, {"metadata", {{"diagnostics", blocking ? "completed" : "queued"}}}}));
  const auto perceptions = r.all("perception");
  ASSERT_EQ(perceptions.size(), 1u) << r.out;
  if (blocking) {
    EXPECT_LT(r.indexOf("perception"), r.indexOf("hook"));
  } else {
    EXPECT_GT(r.indexOf("perception"), r.indexOf("hook"));
  }
  const Json& message = perceptions[0]["perception"];
  EXPECT_EQ(message["text"], "Developer Tools 自动检查完成：0 个错误，1 个警告。");
  EXPECT_EQ(message["platform"], "developer-tools");
  const Json& raw = message["raw_data"];
  EXPECT_EQ(raw["trigger"], Json({{"kind", "vexlin_tool"},
                                  {"tool_name", blocking ? c.toolName : "edit"},
                                  {"call_id", "call-" + c.toolName},
                                  {"node_id", "node-7"}}));
  EXPECT_EQ(raw["new_count"], 1);
  ASSERT_EQ(raw["diagnostics"].size(), 1u) << raw.dump();
  EXPECT_EQ(raw["diagnostics"][0]["path"], "go/messy.go");
  EXPECT_EQ(raw["diagnostics"][0]["source"], "gofmt");
}

INSTANTIATE_TEST_SUITE_P(EachHookAndMode, HookPathTest, ::testing::ValuesIn(hookCases()),
                         [](const ::testing::TestParamInfo<hookCase>& p) { return p.param.name; });

class IgnoredEventTest : public ::testing::TestWithParam<std::string> {};

// Events that name no file of the workspace that can be checked are
// allowed without a word and start nothing: not now (blocking) and not
// later (background, where a check would wait five seconds).
TEST_P(IgnoredEventTest, AnswerAllowAndStartNothing) {
  fixtureProjects fixture;
  std::ofstream(fixture.base() / "outside.go") << "package outside\nfunc  F( ) {}\n";
  struct event {
    std::string hookID;
    std::string name;
    Json payload;  // null: the option names the hook alone
  } events[] = {
      {"write-file-check",
       "write_file",
       {{"tool_name", "write_file"},
        {"args", {{"path", "go/messy.go"}}},
        {"result", {{"success", false}, {"error", "denied"}}}}},
      {"file-writer-check",
       "file_writer",
       {{"tool_name", "file_writer"}, {"args", {{"path", "go/messy.go"}}}, {"error", "disk full"}}},
      {"edit-file-check", "edit_file", {{"args", {{"path", "go"}}}}},
      {"write-file-check", "write_file", {{"args", {{"path", "../outside.go"}}}}},
      {"file-writer-check", "file_writer", {{"args", {{"path", "go/gone.go"}}}}},
      {"edit-file-check", "edit_file", {{"tool_name", "edit_file"}, {"args", Json::object()}}},
      {"edit-file-check", "edit_file", {{"args", "go/messy.go"}}},
      {"write-file-check", "", nullptr},
  };
  std::vector<std::string> actions;
  for (const event& e : events) {
    actions.push_back("--hook");
    actions.push_back(e.payload.is_null() ? e.hookID : hookAction(e.hookID, e.payload, e.name));
  }
  actions.insert(actions.end(), {"--call", "automation_status"});
  ProcessHarness host(hostArgv(fixture, {{"automation_mode", GetParam()}, {"debounce_ms", 5000}}, actions));
  const HostRun r = collect(host);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const auto hooks = r.all("hook");
  ASSERT_EQ(hooks.size(), std::size(events));
  for (size_t i = 0; i < hooks.size(); ++i) {
    EXPECT_EQ(hooks[i]["result"], Json::parse(R"({"decision": "allow"})")) << "event " << i << ": " << hooks[i].dump();
  }
  EXPECT_TRUE(r.all("perception").empty()) << r.out;
  const Json status = r.first("call")["result"]["data"];
  EXPECT_EQ(status["mode"], GetParam());
  EXPECT_EQ(status["pending_changes"], 0);
  EXPECT_TRUE(status["recent_jobs"].empty()) << status.dump();
}

INSTANTIATE_TEST_SUITE_P(EachMode, IgnoredEventTest, ::testing::Values("background", "blocking"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// configure_automation registers the hooks again while the host runs (the
// next event is checked in the new mode) and withdraws them; an event for a
// withdrawn hook fails the host's action.
TEST(HookRegistrationE2E, HooksAreRegisteredAgainAndWithdrawnWhileTheHostRuns) {
  fixtureProjects fixture;
  const hookCase edit{"", "file-writer-check", "file_writer", pathIn::resultRelative, "blocking"};
  ProcessHarness host(hostArgv(fixture, {{"debounce_ms", 50}},
                               {"--call", R"(configure_automation={"mode": "blocking"})", "--hook",
                                hookAction(edit.hookID, editPayload(edit, fixture), edit.toolName), "--call",
                                R"(configure_automation={"action": "disable"})", "--hook",
                                hookAction("edit-file-check", editPayload(edit, fixture), "edit_file")}));
  const HostRun r = collect(host);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  std::vector<Json> registrations;
  for (const Json& d : r.docs) {
    if (d.contains("registered") && d["registered"].contains("hooks"))
      registrations.push_back(d["registered"]["hooks"]);
    if (d.contains("unregistered") && d["unregistered"].contains("hooks")) {
      registrations.push_back(Json{{"withdrawn", d["unregistered"]["hooks"]}});
    }
  }
  // At load, again for the new mode, withdrawn by "disable".
  EXPECT_EQ(registrations, Json::parse(R"([
      ["edit-file-check", "write-file-check", "file-writer-check"],
      ["edit-file-check"], ["write-file-check"], ["file-writer-check"],
      {"withdrawn": ["edit-file-check"]}, {"withdrawn": ["write-file-check"]}, {"withdrawn": ["file-writer-check"]}])")
                               .get<std::vector<Json>>())
      << r.out;
  const auto hooks = r.all("hook");
  ASSERT_EQ(hooks.size(), 2u) << r.out;
  EXPECT_EQ(hooks[0]["result"]["metadata"], Json::parse(R"({"diagnostics": "completed"})"));
  EXPECT_EQ(r.all("perception").size(), 1u);
  EXPECT_EQ(hooks[1]["error"], "INTERNAL: unknown hook: edit-file-check");
  EXPECT_TRUE(r.hasLine("hook edit-file-check: INTERNAL: unknown hook: edit-file-check")) << r.err;
  const auto calls = r.all("call");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1]["result"]["data"]["enabled"], false);
}

}  // namespace
