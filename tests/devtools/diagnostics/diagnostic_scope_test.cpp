// Scope entries of a diagnostic run from its resolved targets, against a
// real directory tree: files, directories (with and without a trailing
// slash), the root, targets outside the root and targets that do not exist.
#include "devtools/diagnostics/diagnostic_scope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devtools/core/store_fixture.h"

namespace devtools {
namespace {

class DiagnosticScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.join("project/pkg/sub"));
    std::ofstream(dir.join("project/a.go")) << "package a\n";
    std::ofstream(dir.join("project/pkg/b.go")) << "package pkg\n";
    std::ofstream(dir.join("outside.txt")) << "elsewhere\n";
    workspace.Root = dir.join("project");
  }

  storetest::TempDir dir;
  workspaceState workspace;
};

TEST_F(DiagnosticScopeTest, OneEntryPerKindOfTarget) {
  struct Case {
    std::string target;  // "@" stands for the workspace root
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"@/a.go", {"a.go"}},
      {"@/pkg/b.go", {"pkg/b.go"}},
      {"@/pkg", {"pkg/"}},
      {"@/pkg/", {"pkg/"}},
      {"@/pkg/sub", {"pkg/sub/"}},
      {"@", {""}},
      {"@/", {""}},
      {"@/missing.go", {"missing.go"}},      // kept as an exact path
      {"@/missing/", {"missing"}},           // not an existing directory
      {"@/../outside.txt", {}},              // outside the root
      {"@/../project-sibling/x.go", {}},     // a sibling sharing the root's prefix
      {"/", {}},
      {"a.go", {}},                          // not absolute: no relative path
  };
  for (const Case& c : cases) {
    std::string target = c.target;
    if (target.starts_with("@")) target = workspace.Root + target.substr(1);
    EXPECT_EQ(diagnosticScope(workspace, {target}), c.want) << c.target;
  }
}

TEST_F(DiagnosticScopeTest, KeepsTargetOrderAndRepeats) {
  const std::string root = workspace.Root;
  const std::vector<std::string> targets = {root + "/pkg", root + "/a.go", dir.join("outside.txt"), root + "/a.go",
                                            root};
  EXPECT_EQ(diagnosticScope(workspace, targets), (std::vector<std::string>{"pkg/", "a.go", "a.go", ""}));
}

TEST_F(DiagnosticScopeTest, NoTargetsGiveAnEmptyScope) { EXPECT_TRUE(diagnosticScope(workspace, {}).empty()); }

}  // namespace
}  // namespace devtools
