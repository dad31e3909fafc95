// developer-tools-mcp under the official MCP TypeScript SDK client: each
// test writes its fixture projects and runs one scenario of
// mcp_client_e2e.cjs with Node, which starts the bridge over stdio.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"
#include "tools/mcp/bridge_process.h"
#include "tools/process_harness.h"

namespace {

using testsupport::ProcessHarness;

// The string parameter is both the scenario name passed to the script and the test's name, so each
// scenario runs with a fixture project pair of its own.
class McpClientE2ETest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir_ = mcptest::freshTestDir("mcp-client");
    std::filesystem::create_directories(dir_ / "go");
    std::filesystem::create_directories(dir_ / "npm");
    // The token ends up in the npm script's command line and in MCP_E2E_TOKEN, so a process
    // started from that script can be told by its arguments.
    token_ = "mcp-client-e2e-" + dir_.filename().string();
    // gofmt reports main.go; nothing else does.
    std::ofstream(dir_ / "go" / "go.mod") << "module example.com/m\n\ngo 1.19\n";
    // The doubled space and the space inside the parentheses are the misformatting gofmt finds.
    // The program is still valid Go, so tidying it would remove the only finding.
    std::ofstream(dir_ / "go" / "main.go") << "package main\nfunc  main( ) {\n}\n";
    std::ofstream(dir_ / "npm" / "package.json")
        << base::Json{{"name", "fixture"}, {"private", true}, {"scripts", {{"slow", "node slow.js " + token_}}}}.dump();
    // The interval keeps Node's event loop alive, so after its one line of output this script runs
    // until something stops it.
    std::ofstream(dir_ / "npm" / "slow.js") << "console.log('started');\nsetInterval(() => {}, 1000);\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::string token_;
};

TEST_P(McpClientE2ETest, Scenario) {
  const std::string nodeTools = DEVTOOLS_NODE_TOOLS_DIR;
  // An ASSERT ends the test before any process is started, so a missing SDK shows up as this
  // message and not as a module error from Node.
  ASSERT_TRUE(std::filesystem::exists(nodeTools + "/node_modules/@modelcontextprotocol/sdk/package.json"))
      << "the pinned Node tools are missing: run scripts/node-tools.sh " << nodeTools;
  ::setenv("MCP_BRIDGE", DEVELOPER_TOOLS_MCP_PATH, 1);
  ::setenv("NODE_TOOLS_DIR", nodeTools.c_str(), 1);
  ::setenv("MCP_E2E_DIR", dir_.c_str(), 1);
  ::setenv("MCP_E2E_GO_PROJECT", (dir_ / "go").c_str(), 1);
  ::setenv("MCP_E2E_NPM_PROJECT", (dir_ / "npm").c_str(), 1);
  ::setenv("MCP_E2E_TOKEN", token_.c_str(), 1);
  // env looks node up in PATH, so no fixed install location is needed.
  ProcessHarness node({"/usr/bin/env", "node", MCP_CLIENT_SCRIPT, GetParam()});
  const int code = node.finish();
  EXPECT_EQ(code, 0) << node.out() << node.err();
  // Exit code 0 is not enough: the script must also print its closing line, such as "cancel: ok",
  // which catches a run that ends early without an error.
  EXPECT_NE(node.out().find(GetParam() + ": ok"), std::string::npos) << node.out() << node.err();
}

// The parameter itself becomes the test name, so a new scenario name must be unique and hold only
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Sdk, McpClientE2ETest,
                         ::testing::Values("tools", "utility", "diagnostics", "cancel", "progress", "perception"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
