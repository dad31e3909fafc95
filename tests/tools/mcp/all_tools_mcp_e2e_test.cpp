// The twenty tools through the MCP server: each case of the table the host
// program's suite runs (tests/devtools/e2e/tool_cases.h) as tools/call
// requests in one session of developer-tools-mcp over the real application
// and the same fixture projects, read back from the result's
// structuredContent, isError and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/json.h"
#include "devtools/e2e/tool_cases.h"
#include "tools/mcp/bridge_process.h"

namespace {

using namespace toolcases;
using mcptest::BridgeProcess;

// A session of the server over the fixture, initialized.
class mcpSession {
 public:
  mcpSession(const fixtureProjects& fixture, const fs::path& workspace)
      : bridge_({DEVELOPER_TOOLS_MCP_PATH, "--workspace", workspace.string(), "--data-dir", fixture.dataDir().string(),
                 "--config", noInstall().dump()}) {
    EXPECT_EQ(bridge_.initialize()["serverInfo"]["name"], "developer-tools-mcp") << bridge_.err();
  }

  // Ends the input; the server unloads the application and exits 0.
  void close() {
    bridge_.closeInput();
    EXPECT_EQ(bridge_.waitExit(), 0) << bridge_.err();
  }

  BridgeProcess& bridge() { return bridge_; }

  toolAnswer call(const std::string& tool, const Json& args) {
    const int id = ++lastID_;
    bridge_.request(id, "tools/call", {{"name", tool}, {"arguments", args}});
    toolAnswer a;
    auto answer = bridge_.answerTo(id, nullptr, std::chrono::seconds(120));
    if (!answer) {
      ADD_FAILURE() << "no answer to " << tool << ": " << bridge_.err();
      return a;
    }
    a.shown = answer->dump();
    const Json& result = (*answer)["result"];
    EXPECT_TRUE(result.is_object()) << a.shown;
    if (!result.is_object()) return a;
    a.success = !result.value("isError", true);
    a.data = result.value("structuredContent", Json());
    const std::string text = result["content"].at(0).value("text", "");
    EXPECT_EQ(result["content"].size(), 1u);
    EXPECT_EQ(result["content"][0]["type"], "text");
    if (a.success) {
      // The text is the data as indented JSON.
      auto shown = base::parseJson(text);
      EXPECT_TRUE(shown.ok() && *shown == a.data) << text.substr(0, 2000);
    } else {
      // A failure's text begins with its error.
      a.error = text.substr(0, text.find("\n\n"));
      EXPECT_FALSE(a.error.empty()) << a.shown;
    }
    return a;
  }

 private:
  BridgeProcess bridge_;
  int lastID_ = 0;
};

class AllToolsThroughMcp : public ::testing::TestWithParam<toolCase> {};

TEST_P(AllToolsThroughMcp, AnswersHoldWhatTheFixtureHas) {
  fixtureProjects fixture;
  ASSERT_TRUE(fixture.server().ok());
  mcpSession session(fixture, workspaceOf(GetParam(), fixture));
  runCase(GetParam(), fixture, [&](const std::string& tool, const Json& args) { return session.call(tool, args); });
  session.close();
}

INSTANTIATE_TEST_SUITE_P(Tools, AllToolsThroughMcp, ::testing::ValuesIn(allToolCases()),
                         [](const ::testing::TestParamInfo<toolCase>& p) { return p.param.name; });

TEST(AllToolsMcpE2E, TheCasesCallEveryToolTheServerLists) {
  fixtureProjects fixture;
  mcpSession session(fixture, fixture.root());
  session.bridge().request("list", "tools/list");
  auto listed = session.bridge().answerTo("list");
  ASSERT_TRUE(listed) << session.bridge().err();
  std::vector<std::string> names = namesOf((*listed)["result"]["tools"]);
  EXPECT_EQ(names.size(), 20u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(toolsCalled(), names);
  session.close();
}

}  // namespace
