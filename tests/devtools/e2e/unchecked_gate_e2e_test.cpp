// The --fail-on gate of the real vexlin-host over the real application when
// a checker cannot run: a workspace of a Go module with a go vet error and
// a Python project, and no Ruff anywhere on the search path (this machine
// has none). The gate fails and says which checker could not run, unless
// --allow-unchecked judges the checkers that did.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devtools/core/store_fixture.h"
#include "support/search_path.h"
#include "tools/host_output.h"
#include "tools/process_harness.h"

namespace {

using testsupport::HostRun;
using testsupport::ProcessHarness;
namespace fs = std::filesystem;

class UncheckedGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    fs::create_directories(root_ / "go");
    fs::create_directories(root_ / "py");
    std::ofstream(root_ / "go/go.mod") << "module example.com/gate\n\ngo 1.19\n";
    std::ofstream(root_ / "go/main.go")
        << "package main\n\nimport \"fmt\"\n\nfunc main() {\n\tfmt.Println(\"hi\")\n\treturn\n\tfmt.Println(\"never\")\n}\n";
    std::ofstream(root_ / "py/pyproject.toml") << "[project]\nname = \"gate\"\nversion = \"0.1\"\n";
    std::ofstream(root_ / "py/app.py") << "x = 1\n";
  }

  HostRun run(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {VEXLIN_HOST_PATH, "--data-dir", dir_.join("data"), "--workspace",
                                     root_.string(), "--settings", R"({"auto_install_dependencies": false})",
                                     "--format", "text"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--call", R"(run_diagnostics={"checks": ["all"]})", "--", DEVELOPER_TOOLS_PATH});
    ProcessHarness p(argv);
    return testsupport::collectText(p);
  }

  testsupport::scopedSearchPathWithout noRuff_{"ruff"};
  storetest::TempDir dir_;
  fs::path root_ = dir_.join("ws");
};

TEST_F(UncheckedGateTest, TheGateNeverPassesWhatACheckerCouldNotCheck) {
  const std::string unchecked =
      "--fail-on new: a checker could not run: python: ruff is unavailable; call install_app (--allow-unchecked "
      "judges the checkers that ran)";
  const std::string fresh = "--fail-on new: 1 new finding(s)";
  struct Step {
    std::string name;
    std::vector<std::string> options;
    int code;
    std::vector<std::string> lines;   // the host's lines on standard error that say why
    std::vector<std::string> absent;  // and those it must not print
  };
  const std::vector<Step> steps = {
      {"the new go vet error, and the checker that could not run",
       {"--fail-on", "new"}, 1, {unchecked, fresh}, {}},
      {"nothing new among the checkers that ran", {"--fail-on", "new", "--allow-unchecked"}, 0, {}, {unchecked, fresh}},
      {"still unchecked", {"--fail-on", "new"}, 1, {unchecked}, {fresh}},
      {"the old error finding still counts for error",
       {"--fail-on", "error", "--allow-unchecked"}, 1, {"--fail-on error: 1 error finding(s)"}, {}},
      {"error and any judge no unchecked run either",
       {"--fail-on", "any"}, 1,
       {"--fail-on any: a checker could not run: python: ruff is unavailable; call install_app (--allow-unchecked "
        "judges the checkers that ran)",
        "--fail-on any: 1 finding(s)"},
       {}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(step.name);
    HostRun r = run(step.options);
    EXPECT_EQ(r.code, step.code) << r.err << r.out;
    for (const std::string& line : step.lines) EXPECT_TRUE(r.hasLine(line)) << line << "\n" << r.err;
    for (const std::string& line : step.absent) EXPECT_FALSE(r.hasLine(line)) << line << "\n" << r.err;
    if (step.code == 0) {
      EXPECT_EQ(r.err.find("--fail-on"), std::string::npos) << r.err;
    }
    // The finding is recorded by the first run, so shown as new then only.
    const std::string finding = "go/main.go:8:2: error: unreachable code [go-vet]";
    EXPECT_NE(r.out.find(finding + (i == 0 ? " (new)\n" : "\n")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("checker failed to run: python: ruff is unavailable; call install_app\n"), std::string::npos)
        << r.out;
  }
}

}  // namespace
