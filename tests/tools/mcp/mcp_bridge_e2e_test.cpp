// developer-tools-mcp end to end, spoken to line by line: the real bridge
// in front of the real developer-tools process, over projects written for
// each test. Bad input of every kind gets its answer while serving goes on;
// the end of input leaves no process behind; a plug-in that dies fails the
// calls waiting on it and ends the bridge; long results are cut with a way
// to read the rest.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tools/mcp/bridge_process.h"
#include "tools/process_harness.h"

namespace {

using base::Json;
using mcptest::BridgeProcess;
using namespace std::chrono_literals;

// The ids of running processes whose command line holds `token`.
std::vector<pid_t> processesWith(const std::string& token) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = mcptest::fileText(entry.path() / "cmdline");
    const pid_t pid = std::stoi(name);
    if (cmdline.find(token) != std::string::npos && mcptest::processAlive(pid)) out.push_back(pid);
  }
  return out;
}

// Waits up to five seconds for them to be gone.
std::vector<pid_t> processesLeftWith(const std::string& token) {
  for (int i = 0; i < 50; ++i) {
    auto left = processesWith(token);
    if (left.empty()) return left;
    std::this_thread::sleep_for(100ms);
  }
  return processesWith(token);
}

class McpBridgeE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = mcptest::freshTestDir("mcp-bridge");
    std::filesystem::create_directories(dir_ / "ws");
    token_ = "mcp-e2e-" + dir_.filename().string();
  }
  void TearDown() override {
    // A test that killed the plug-in leaves its task processes orphaned.
    for (pid_t pid : processesWith(token_)) ::kill(pid, SIGKILL);
    std::filesystem::remove_all(dir_);
  }

  void write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / "ws" / rel) << text; }

  // An npm project whose "slow" script runs until killed and whose
  // "chatty" one prints `lines` numbered lines; both carry the test's token.
  void npmProject(int lines = 0) {
    write("package.json", Json{{"name", "fixture"},
                               {"private", true},
                               {"scripts",
                                {{"slow", "node slow.js " + token_},
                                 {"chatty", fmt::format("node chatty.js {} {}", lines, token_)}}}}
                              .dump());
    write("slow.js", "console.log('started');\nsetInterval(() => {}, 1000);\n");
    write("chatty.js",
          "const n = Number(process.argv[2]);\n"
          "for (let i = 0; i < n; i++) console.log(`line ${i} \"quoted\" <${'x'.repeat(i % 7)}>`);\n");
  }

  std::vector<std::string> argv(const std::vector<std::string>& extra = {}) {
    // No toolchain is installed behind the tests' back.
    std::vector<std::string> out = {DEVELOPER_TOOLS_MCP_PATH,
                                    "--workspace",
                                    (dir_ / "ws").string(),
                                    "--data-dir",
                                    (dir_ / "data").string(),
                                    "--config",
                                    R"({"auto_install_dependencies": false})"};
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }

  // A tools/call request.
  static Json call(const std::string& tool, const Json& args) { return {{"name", tool}, {"arguments", args}}; }

  // The result of a tools/call that must succeed at the protocol level.
  static Json resultOf(BridgeProcess& bridge, int id, const std::string& tool, const Json& args) {
    bridge.request(id, "tools/call", call(tool, args));
    auto answer = bridge.answerTo(id);
    EXPECT_TRUE(answer && answer->contains("result")) << (answer ? answer->dump() : bridge.err());
    return answer ? answer->value("result", Json()) : Json();
  }

  // The id of the detected task named `name`.
  static std::string taskID(BridgeProcess& bridge, int id, const std::string& name) {
    const Json listed = resultOf(bridge, id, "list_tasks", Json::object());
    for (const Json& task : listed["structuredContent"]["tasks"]) {
      if (task["name"] == name) return task["id"];
    }
    ADD_FAILURE() << "no task " << name << " in " << listed.dump();
    return "";
  }

  std::filesystem::path dir_;
  std::string token_;
};

TEST_F(McpBridgeE2ETest, BadInputIsAnsweredAndServingGoesOn) {
  BridgeProcess bridge(argv());
  // Before initialize only ping is served.
  bridge.request(1, "tools/list");
  auto early = bridge.answerTo(1);
  ASSERT_TRUE(early) << bridge.err();
  EXPECT_EQ((*early)["error"]["code"], -32002);
  bridge.request("p", "ping");
  EXPECT_EQ(bridge.answerTo("p"), Json::parse(R"({"jsonrpc": "2.0", "id": "p", "result": {}})"));
  ASSERT_EQ(bridge.initialize()["protocolVersion"], "2025-06-18");

  // A 20 MiB line, its id last as the TypeScript client writes it.
  const std::string huge = R"({"method":"tools/call","params":{"name":"run_utility","arguments":{"domain":"hash",)"
                           R"("operation":"sha256","input":")" +
                           std::string(20 * 1024 * 1024, 'a') + R"("}},"jsonrpc":"2.0","id":"huge"})";
  struct Case {
    std::string name;
    std::string line;
    Json id;
    int code;
  } cases[] = {
      // Its id still shows, so the answer carries it.
      {"malformed JSON", R"({"jsonrpc":"2.0","id":2,"method":)", 2, -32700},
      {"not JSON at all", "id: 2", nullptr, -32700},
      {"unknown method", R"({"jsonrpc":"2.0","id":3,"method":"prompts/list"})", 3, -32601},
      {"unknown tool", R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"rm_rf"}})", 4, -32602},
      {"arguments not an object",
       R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"run_utility","arguments":"sha256"}})", 5,
       -32602},
      {"params not an object", R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":[1]})", 6, -32602},
      {"a 20 MiB line", huge, "huge", -32600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge.sendLine(c.line);
    auto answer = bridge.next();
    ASSERT_TRUE(answer) << bridge.err();
    EXPECT_EQ((*answer)["id"], c.id);
    EXPECT_EQ((*answer)["error"]["code"], c.code) << answer->dump();
  }
  // An unknown notification has no answer: the next message answers the ping.
  bridge.sendLine(R"({"jsonrpc":"2.0","method":"notifications/unheard_of","params":{}})");
  bridge.request(7, "ping");
  EXPECT_EQ(bridge.next(), Json::parse(R"({"jsonrpc": "2.0", "id": 7, "result": {}})"));

  const Json hashed = resultOf(bridge, 8, "run_utility", {{"domain", "hash"}, {"operation", "sha256"}, {"input", "abc"}});
  EXPECT_EQ(hashed["isError"], false);
  EXPECT_EQ(hashed["structuredContent"]["output"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A failed tool result is a result, not a protocol error.
  const Json refused = resultOf(bridge, 9, "run_utility", {{"domain", "nope"}, {"operation", "x"}});
  EXPECT_EQ(refused["isError"], true);
  EXPECT_FALSE(refused["content"][0]["text"].get<std::string>().empty());

  bridge.closeInput();
  EXPECT_EQ(bridge.waitExit(), 0) << bridge.err();
  EXPECT_EQ(bridge.unread(), "");
}

TEST_F(McpBridgeE2ETest, EndOfInputUnloadsThePluginAndLeavesNoProcess) {
  npmProject();
  BridgeProcess bridge(argv({"--exit-timeout", "3s"}));
  bridge.initialize();
  const std::string slow = taskID(bridge, 1, "slow");
  const Json started = resultOf(bridge, 2, "run_task", {{"task_id", slow}, {"background", true}});
  ASSERT_EQ(started["isError"], false) << started.dump();
  for (int i = 0; i < 100 && processesWith(token_).empty(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(processesWith(token_).empty()) << "the task never started";
  const std::vector<pid_t> plugin = bridge.children();
  ASSERT_EQ(plugin.size(), 1u);

  const auto closedAt = std::chrono::steady_clock::now();
  bridge.closeInput();
  EXPECT_EQ(bridge.waitExit(20s), 0) << bridge.err();
  // Unloading cancels the running job, so nobody has to wait for a kill.
  EXPECT_LT(std::chrono::steady_clock::now() - closedAt, 10s);
  EXPECT_FALSE(mcptest::processAlive(plugin[0]));
  EXPECT_TRUE(processesLeftWith(token_).empty());
}

TEST_F(McpBridgeE2ETest, APluginThatDiesFailsEveryPendingCallAndEndsTheBridge) {
  npmProject();
  BridgeProcess bridge(argv());
  bridge.initialize();
  const std::string slow = taskID(bridge, 1, "slow");
  bridge.request(2, "tools/call", call("run_task", {{"task_id", slow}}));
  bridge.request(3, "tools/call", call("run_task", {{"task_id", slow}}));
  // Both runs have started their script (node's arguments, NUL-separated).
  const std::string script = std::string("slow.js") + '\0' + token_;
  for (int i = 0; i < 100 && processesWith(script).size() < 2; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(processesWith(script).size(), 2u);
  const std::vector<pid_t> plugin = bridge.children();
  ASSERT_EQ(plugin.size(), 1u);
  ASSERT_EQ(::kill(plugin[0], SIGKILL), 0);

  // The two answers, in whichever order they come.
  std::vector<Json> answers;
  while (answers.size() < 2) {
    auto answer = bridge.next(20s);
    ASSERT_TRUE(answer) << bridge.err();
    answers.push_back(*answer);
  }
  std::sort(answers.begin(), answers.end(), [](const Json& a, const Json& b) { return a["id"] < b["id"]; });
  for (int id : {2, 3}) {
    const Json& answer = answers[static_cast<size_t>(id - 2)];
    EXPECT_EQ(answer["id"], id);
    EXPECT_EQ(answer["error"]["code"], -32603);
    EXPECT_NE(answer["error"]["message"].get<std::string>().find("developer-tools ended before answering"),
              std::string::npos)
        << answer.dump();
  }
  EXPECT_EQ(bridge.waitExit(20s), 1) << bridge.err();
  EXPECT_NE(bridge.err().find("mcp.plugin_ended"), std::string::npos) << bridge.err();
}

TEST_F(McpBridgeE2ETest, ALongResultKeepsHeadAndTailAndTheJobLogReadsOnFromTheCursor) {
  npmProject(3000);
  BridgeProcess bridge(argv({"--max-output-bytes", "4096"}));
  bridge.initialize();
  const std::string chatty = taskID(bridge, 1, "chatty");
  const Json ran = resultOf(bridge, 2, "run_task", {{"task_id", chatty}});
  ASSERT_EQ(ran["isError"], false) << ran.dump().substr(0, 2000);
  const std::string text = ran["content"][0]["text"];
  EXPECT_LE(text.size(), 4096u);
  // structuredContent is never cut: the whole log is there.
  const std::string log = ran["structuredContent"]["log"];
  EXPECT_NE(log.find("line 2999 "), std::string::npos);

  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m,
                                std::regex(R"(\[\.\.\. (\d+) bytes in (\d+) lines? left out here; read the job's log from )"
                                           R"(there with manage_job (\{"action":"logs","job_id":"[0-9a-f-]+","log_cursor":(\d+)\})\])")))
      << text;
  const Json logsArgs = Json::parse(m[3].str());
  const size_t cursor = std::stoul(m[4].str());
  ASSERT_GT(cursor, 0u);
  ASSERT_LT(cursor, log.size());
  // Reading on from the cursor gives exactly the rest of the log.
  const Json rest = resultOf(bridge, 3, "manage_job", logsArgs);
  EXPECT_EQ(rest["structuredContent"]["log"], log.substr(cursor));
  // And the text shows the log up to the cursor.
  std::string shownPart;
  base::appendJsonString(shownPart, log.substr(cursor - 40, 40));
  EXPECT_NE(text.find(shownPart.substr(1, shownPart.size() - 2)), std::string::npos);

  bridge.closeInput();
  EXPECT_EQ(bridge.waitExit(), 0) << bridge.err();
}

TEST_F(McpBridgeE2ETest, AnInstalledBridgeStartsThePluginInstalledBesideIt) {
  const std::filesystem::path prefix = dir_ / "prefix";
  testsupport::ProcessHarness install({CMAKE_COMMAND_PATH, "--install", BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(install.finish(), 0) << install.out() << install.err();
  for (const char* program : {"developer-tools", "vexlin-host", "developer-tools-mcp"}) {
    EXPECT_TRUE(std::filesystem::exists(prefix / "bin" / program)) << program;
  }
  // No --plugin: the bridge looks beside its own executable.
  std::vector<std::string> installed = argv();
  installed[0] = (prefix / "bin" / "developer-tools-mcp").string();
  BridgeProcess bridge(installed);
  bridge.initialize();
  bridge.request(1, "tools/list");
  auto listed = bridge.answerTo(1);
  ASSERT_TRUE(listed) << bridge.err();
  EXPECT_EQ((*listed)["result"]["tools"].size(), 20u);
  const std::vector<pid_t> plugin = bridge.children();
  ASSERT_EQ(plugin.size(), 1u);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(plugin[0]) + "/exe"),
            prefix / "bin" / "developer-tools");
  bridge.closeInput();
  EXPECT_EQ(bridge.waitExit(), 0) << bridge.err();
}

}  // namespace
