// Toolchain resolution and reports against this machine's real git, go,
// python3 and rg, with recorded paths, private installations and probe
// programs written by the tests.
#include "devtools/dependencies/dependency_catalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/scope_exit.h"
#include "devtools/core/child_process.h"

namespace devtools {
namespace {

class DependencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("deps-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    auto store = openDeveloperStore((dir_ / "data").string());
    ASSERT_TRUE(store.ok()) << store.error().text();
    store_ = *store;
    dc_.store = store_;
  }
  void TearDown() override {
    store_->close().ignore();
    std::filesystem::remove_all(dir_);
  }

  // Writes an executable shell script and returns its path.
  std::string script(const std::string& relative, const std::string& body) {
    auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  }

  void recordPaths(const base::Json& paths) { ASSERT_FALSE(store_->setSetting("dependency_paths", paths)); }

  base::Json inspect(const std::string& name) {
    return inspectDependency(base::background(), dc_, dependencyCatalog().at(name));
  }

  std::filesystem::path dir_;
  std::shared_ptr<developerStore> store_;
  dependencyContext dc_;
};

TEST_F(DependencyTest, CatalogueHasTheEightEntries) {
  std::vector<std::string> names;
  for (const auto& [name, spec] : dependencyCatalog()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"git", "go", "goimports", "gopls", "node", "python", "rg", "ruff"}));
  EXPECT_EQ(dependencyCatalog().at("python").Commands, (std::vector<std::string>{"python3", "python"}));
  EXPECT_EQ(dependencyCatalog().at("rg").Packages.at("winget"), "BurntSushi.ripgrep.MSVC");
  EXPECT_TRUE(dependencyCatalog().at("gopls").Packages.empty());
}

TEST_F(DependencyTest, DesiredNamesFollowTheWorkspaceLanguages) {
  struct Case {
    bool workspace;
    std::vector<std::string> languages;
    bool optional;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {false, {}, true, {"git", "rg"}},
      {true, {"go"}, true, {"git", "go", "goimports", "gopls", "rg"}},
      {true, {"go"}, false, {"git", "go", "rg"}},
      {true, {"typescript"}, true, {"git", "node", "rg"}},
      {true, {"python"}, true, {"git", "python", "rg", "ruff"}},
      {true, {"go", "python"}, false, {"git", "go", "python", "rg"}},
      {true, {"Go"}, true, {"git", "rg"}},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(store_->setSetting("install_optional_tools", c.optional));
    dc_.hasWorkspace = c.workspace;
    dc_.languages = c.languages;
    EXPECT_EQ(desiredDependencyNames(dc_), c.want);
  }
}

TEST_F(DependencyTest, RealToolsResolveOnTheSearchPathWithVersions) {
  for (const std::string name : {"git", "go", "python", "rg"}) {
    base::Json r = inspect(name);
    EXPECT_EQ(r["available"], true) << name;
    EXPECT_EQ(r["configured"], false) << name;
    EXPECT_FALSE(r["version"].get<std::string>().empty()) << name << r;
    EXPECT_FALSE(r.contains("version_error")) << r;
    EXPECT_FALSE(r.contains("installable"));
  }
  EXPECT_NE(inspect("go")["version"].get<std::string>().find("go version"), std::string::npos);
  EXPECT_NE(inspect("python")["version"].get<std::string>().find("Python 3"), std::string::npos);
}

TEST_F(DependencyTest, RecordedPathsWinAndABrokenOneMakesTheToolUnavailable) {
  std::string silent = script("bin/silent-tool", "exit 0");
  std::string failing = script("bin/failing-tool", "echo 'fails 1.0' >&2; exit 3");
  recordPaths(base::Json::object({{"git", dir_.string()}, {"python", "git"}, {"rg", silent}, {"node", failing}}));

  base::Json git = inspect("git");
  EXPECT_EQ(git["available"], false);
  EXPECT_EQ(git["configured"], true);
  EXPECT_EQ(git["path"], "");
  EXPECT_EQ(git["installable"], true);

  base::Json python = inspect("python");  // a bare name resolves on the search path
  EXPECT_EQ(python["available"], true);
  EXPECT_EQ(python["configured"], true);
  EXPECT_NE(python["version"].get<std::string>().find("git version"), std::string::npos) << python;

  base::Json rg = inspect("rg");
  EXPECT_EQ(rg["path"], silent);
  EXPECT_FALSE(rg.contains("version"));
  EXPECT_FALSE(rg.contains("version_error"));

  base::Json node = inspect("node");
  EXPECT_EQ(node["version"], "fails 1.0");
  EXPECT_EQ(node["version_error"], "exit status 3");
}

TEST_F(DependencyTest, PrivateInstallationsAreFoundBeforeTheSearchPath) {
  std::string gopls = script("data/toolchains/bin/gopls", "echo 'golang.org/x/tools/gopls v0.16.0'");
  std::string ruff = script("data/toolchains/python/bin/ruff", "echo 'ruff 0.6.0'");
  base::Json g = inspect("gopls");
  EXPECT_EQ(g["path"], gopls);
  EXPECT_EQ(g["configured"], true);
  EXPECT_EQ(g["version"], "golang.org/x/tools/gopls v0.16.0");
  EXPECT_EQ(inspect("ruff")["path"], ruff);
  // The Python environment's folder serves the entries installed into it
  // only; the shared folder serves every name.
  EXPECT_EQ(privateDependencyCandidates("/d", "ruff"),
            (std::vector<std::string>{"/d/toolchains/bin/ruff", "/d/toolchains/python/bin/ruff"}));
  for (const std::string name : {"python", "python3", "gopls", "x"}) {
    EXPECT_EQ(privateDependencyCandidates("/d", name), std::vector<std::string>{"/d/toolchains/bin/" + name});
  }
}

// Runs a program to its end; whether it exited 0.
bool runs(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = childProcess::start(program, argv, "", mergedEnvironment(nullptr));
  if (!child.ok()) return false;
  return (*child)->reap().success();
}

TEST_F(DependencyTest, ThePrivatePythonEnvironmentNeverAnswersForPython) {
  // The user's interpreter is Debian's, which has pytest.
  const std::string savedPath = ::getenv("PATH");
  ::setenv("PATH", "/usr/bin:/bin", 1);
  base::ScopeExit restorePath([&savedPath] { ::setenv("PATH", savedPath.c_str(), 1); });
  // A real environment, as a Ruff installation whose pip step failed leaves
  // it: its interpreter is there and knows none of this machine's packages.
  auto found = lookPath("python3");
  ASSERT_TRUE(found.ok()) << "this test needs python3";
  const std::string python3 = *found;
  const std::filesystem::path venv = dir_ / "data" / "toolchains" / "python";
  ASSERT_TRUE(runs(python3, {"-m", "venv", "--without-pip", venv.string()}));
  ASSERT_TRUE(std::filesystem::exists(venv / "bin" / "python"));
  ASSERT_TRUE(std::filesystem::exists(venv / "bin" / "python3"));
  ASSERT_FALSE(runs((venv / "bin" / "python").string(), {"-c", "import pytest"}));

  resolvedDependency python = resolveDependency(dc_, "python");
  EXPECT_EQ(python.path, python3);
  EXPECT_FALSE(python.configured);
  EXPECT_TRUE(runs(python.path, {"-c", "import pytest"})) << python.path;
  EXPECT_EQ(resolveDependency(dc_, "python3").path, "");  // no catalogue entry, nothing private
  base::Json report = inspect("python");
  EXPECT_EQ(report["path"], python3);
  EXPECT_EQ(report["configured"], false);

  // What was installed into the environment is found there.
  std::string ruff = script("data/toolchains/python/bin/ruff-standin", "echo 'ruff 0.6.0-standin'");
  std::filesystem::create_symlink("ruff-standin", venv / "bin" / "ruff");
  EXPECT_EQ(resolveDependency(dc_, "ruff").path, (venv / "bin" / "ruff").string());
  EXPECT_EQ(inspect("ruff")["version"], "ruff 0.6.0-standin");
  EXPECT_EQ(inspect("ruff")["configured"], true);
}

TEST_F(DependencyTest, UnavailableToolsSayWhetherTheyCanBeInstalled) {
  recordPaths(base::Json::object({{"gopls", "/nonexistent/gopls"}, {"git", "/nonexistent/git"}}));
  EXPECT_EQ(inspect("gopls")["installable"], true);  // private method only
  EXPECT_EQ(inspect("git")["installable"], true);    // package identifiers only
}

TEST_F(DependencyTest, MissingDependencies) {
  recordPaths(base::Json::object({{"ruff", "/nonexistent/ruff"}}));
  auto got = missingDependencies(base::background(), dc_, {" Ruff ", "git", "ruff"}, false);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->missing, std::vector<std::string>{"ruff"});
  ASSERT_EQ(got->reports.size(), 2u);
  EXPECT_EQ(got->reports[0]["name"], "ruff");

  auto forced = missingDependencies(base::background(), dc_, {"git"}, true);
  EXPECT_EQ(forced->missing, std::vector<std::string>{"git"});

  auto bad = missingDependencies(base::background(), dc_, {"git", " rust"}, false);
  EXPECT_EQ(bad.error().text(), "unsupported dependency \" rust\"");

  auto desired = missingDependencies(base::background(), dc_, {}, false);
  ASSERT_TRUE(desired.ok());
  EXPECT_EQ(desired->reports.size(), 2u);  // git and rg without a workspace
}

TEST_F(DependencyTest, WithoutAStoreOnlyTheSearchPathIsUsed) {
  dependencyContext none;
  auto found = resolveDependency(none, "git");
  EXPECT_FALSE(found.path.empty());
  EXPECT_FALSE(found.configured);
  EXPECT_EQ(resolveDependency(none, "no-such-tool").path, "");
  EXPECT_EQ(executablePath("/").error().text(), "not an executable file");
}

}  // namespace
}  // namespace devtools
