// Scope entries of a diagnostic run from its resolved targets, against a
// real directory tree: files, directories (with and without a trailing
// slash), the root, targets outside the root and targets that do not exist;
// and which open findings a run covers by the checkers that ran cleanly over
// the components owning their paths.
#include "devtools/diagnostics/diagnostic_scope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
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

// Which open findings a run covers, by path and by the checkers that ran
// over the component owning the path: a Go module at the root with a nested
// module in tools/, a Python project in py/, and no component in docs/.
TEST(DiagnosticRunScopeTest, AFindingIsCoveredOnlyWhereItsCheckerRanCleanly) {
  struct Case {
    std::string name;
    diagnosticRunScope scope;
    std::vector<std::pair<std::string, std::string>> covered;  // source, path
    std::vector<std::pair<std::string, std::string>> left;
  };
  const std::vector<Case> cases = {
      {"a format run covers no vet finding",
       {{}, {{"", {"gofmt"}, {}}, {"tools/", {"gofmt"}, {}}, {"py/", {}, {}}}},
       {{"gofmt", "main.go"}, {"gofmt", "tools/x.go"}},
       {{"go-vet", "main.go"}, {"go-vet", "tools/x.go"}, {"ruff", "py/a.py"}}},
      {"a checker that failed covers nothing of its own",
       {{}, {{"", {"go-vet", "go-test"}, {}}, {"tools/", {"go-test"}, {"go-vet"}}, {"py/", {"python"}, {"ruff"}}}},
       {{"go-vet", "main.go"}, {"go-test", "tools/x_test.go"}, {"python", "py/a.py"}},
       {{"go-vet", "tools/x.go"}, {"ruff", "py/a.py"}}},
      // A source decides where it ran: the root module's go vet covers a
      // Go file in py/, whose own component never runs go vet.
      {"the deepest component that ran the source decides",
       {{}, {{"", {"go-vet"}, {}}, {"tools/", {}, {}}, {"py/", {"ruff"}, {}}}},
       {{"go-vet", "py/gen.go"}, {"go-vet", "tools/x.go"}, {"ruff", "py/a.py"}},
       {{"ruff", "a.py"}, {"gofmt", "main.go"}}},
      {"paths narrow the checkers",
       {{"main.go", "py/"}, {{"", {"go-vet"}, {}}, {"py/", {"ruff"}, {}}}},
       {{"go-vet", "main.go"}, {"ruff", "py/a.py"}},
       {{"go-vet", "other.go"}, {"ruff", "py2/a.py"}}},
      {"no checker ran", {{}, {{"", {}, {}}, {"py/", {}, {}}}}, {}, {{"go-vet", "main.go"}, {"ruff", "py/a.py"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [source, path] : c.covered) EXPECT_TRUE(scopeCovers(c.scope, source, path)) << source << " " << path;
    for (const auto& [source, path] : c.left) EXPECT_FALSE(scopeCovers(c.scope, source, path)) << source << " " << path;
  }
}

// Where no component lies above a path (a finding reported for a file
// outside every component), its source must have run cleanly everywhere.
TEST(DiagnosticRunScopeTest, PathsOutsideEveryComponentNeedTheSourceCleanEverywhere) {
  const diagnosticRunScope clean = {{}, {{"a/", {"go-vet"}, {}}, {"b/", {"go-vet"}, {}}}};
  EXPECT_TRUE(scopeCovers(clean, "go-vet", "stray.go"));
  EXPECT_FALSE(scopeCovers(clean, "gofmt", "stray.go"));
  const diagnosticRunScope halfFailed = {{}, {{"a/", {"go-vet"}, {}}, {"b/", {}, {"go-vet"}}}};
  EXPECT_FALSE(scopeCovers(halfFailed, "go-vet", "stray.go"));
  EXPECT_TRUE(scopeCovers(halfFailed, "go-vet", "a/x.go"));
  EXPECT_FALSE(scopeCovers(halfFailed, "go-vet", "b/x.go"));
}

TEST_F(DiagnosticScopeTest, EveryComponentGetsItsRootAndTheCheckersThatRanOverIt) {
  projectComponent go{.Root = workspace.Root, .Language = "go"};
  projectComponent python{.Root = workspace.Root + "/pkg/", .Language = "python"};
  projectComponent javascript{.Root = workspace.Root + "/pkg", .Language = "javascript"};
  projectComponent outside{.Root = dir.join("elsewhere"), .Language = "go"};
  workspace.Components = {go, python, javascript, outside};
  EXPECT_EQ(componentScopeRoot(workspace, go), "");
  EXPECT_EQ(componentScopeRoot(workspace, python), "pkg/");
  EXPECT_EQ(componentScopeRoot(workspace, outside), std::nullopt);

  diagnosticRunScope scope = diagnosticRunScopeFor(workspace, {workspace.Root + "/pkg"});
  EXPECT_EQ(scope.paths, std::vector<std::string>{"pkg/"});
  ASSERT_EQ(scope.components.size(), 2u);  // one entry per root
  EXPECT_FALSE(anyCheckerClean(scope));

  addComponentCheckers(scope, workspace, python, {{"ruff", false}, {"python", true}});
  addComponentCheckers(scope, workspace, javascript, {{"eslint", true}, {"python", false}});
  addComponentCheckers(scope, workspace, go, {{"go-vet", false}});
  EXPECT_EQ(scope.components[0].root, "");
  EXPECT_TRUE(scope.components[0].clean.empty());
  EXPECT_EQ(scope.components[0].failed, std::vector<std::string>{"go-vet"});
  EXPECT_EQ(scope.components[1].root, "pkg/");
  EXPECT_EQ(scope.components[1].clean, (std::vector<std::string>{"python", "eslint"}));
  EXPECT_EQ(scope.components[1].failed, (std::vector<std::string>{"ruff", "python"}));
  EXPECT_TRUE(anyCheckerClean(scope));  // eslint
  // A source that failed in one of the components at a root failed there.
  EXPECT_FALSE(scopeCovers(scope, "python", "pkg/b.py"));
  EXPECT_TRUE(scopeCovers(scope, "eslint", "pkg/b.js"));
  EXPECT_FALSE(scopeCovers(scope, "eslint", "a.js"));  // outside the paths

  EXPECT_TRUE(ranCleanly({{"ruff", true}, {"python", false}}, "ruff"));
  EXPECT_FALSE(ranCleanly({{"ruff", true}, {"python", false}}, "python"));
  EXPECT_FALSE(ranCleanly({{"ruff", true}}, "gofmt"));
}

}  // namespace
}  // namespace devtools
