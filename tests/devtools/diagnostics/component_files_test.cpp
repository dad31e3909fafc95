// The files a whole-component check takes, over a real tree holding what
// is not the project's own (testdata, nested modules, virtual environments
// under any name, bytecode caches, links out and into them, a FIFO), and
// the reader of gofmt -l's listing.
#include "devtools/diagnostics/component_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devtools/diagnostics/gofmt_listing.h"
#include "diagnostics_app_fixture.h"

namespace devtools {
namespace {

namespace fs = std::filesystem;

class componentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = diagnosticstest::makeTempDir("devtools-component-files");
    outside_ = diagnosticstest::makeTempDir("devtools-component-outside");
    ASSERT_FALSE(root_.empty());
    ASSERT_FALSE(outside_.empty());
    component_.Root = root_ + "/comp";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::remove_all(outside_, ignored);
  }

  void file(const std::string& relative) { diagnosticstest::writeTreeFile(root_, "comp/" + relative, "x\n"); }
  void link(const std::string& to, const std::string& relative) { fs::create_symlink(to, at(relative)); }
  std::string at(const std::string& relative) const {
    return relative == "." ? component_.Root : component_.Root + "/" + relative;
  }

  std::vector<std::string> files(const std::vector<std::string>& relativeTargets, const treeWalkRules& rules) const {
    std::vector<std::string> targets;
    for (const std::string& target : relativeTargets) targets.push_back(at(target));
    return componentFilesBelow(base::background(), targets, component_, rules);
  }
  std::vector<std::string> all(const std::vector<std::string>& relative) const {
    std::vector<std::string> paths;
    for (const std::string& r : relative) paths.push_back(at(r));
    return paths;
  }

  std::string root_;
  std::string outside_;
  projectComponent component_;
};

TEST_F(componentFilesTest, GoFilesAreThoseOfTheModulesPackages) {
  file("go.mod");
  file("main.go");
  file("pkg/a.go");
  file("pkg/a_test.go");
  file("pkg/_scratch.go");     // the go tool ignores it
  file("pkg/.hidden.go");      // and this
  file("pkg/testdata/in.go");  // test input, not a package
  file("_attic/old.go");
  file(".tools/gen.go");
  file("vendor/dep/dep.go");  // an ignored project directory
  file("nested/go.mod");      // a module of its own
  file("nested/n.go");
  file("lib/shared.go");
  diagnosticstest::writeTreeFile(outside_, "far.go", "package far\n");
  diagnosticstest::writeTreeFile(root_, "other/o.go", "package other\n");  // in the workspace, not the component
  ASSERT_EQ(::mkfifo(at("pkg/fifo.go").c_str(), 0600), 0);
  link(outside_ + "/far.go", "pkg/far.go");
  link("../../other/o.go", "pkg/other.go");
  link("testdata/in.go", "pkg/in.go");
  link("../nested/n.go", "pkg/n.go");
  link("../lib/shared.go", "pkg/shared.go");  // inside: stands for the file
  link("..", "pkg/up");

  const std::vector<std::string> whole = all({"main.go", "lib/shared.go", "pkg/a.go", "pkg/a_test.go"});
  EXPECT_EQ(files({}, goPackageFiles()), whole);
  EXPECT_EQ(files({"."}, goPackageFiles()), whole);
  EXPECT_EQ(files({"pkg"}, goPackageFiles()), all({"pkg/a.go", "pkg/a_test.go", "lib/shared.go"}));
  // A named file is its checker's as named; a missing target gives nothing.
  EXPECT_EQ(files({"pkg/a.go", "pkg", "gone"}, goPackageFiles()), all({"pkg/a_test.go", "lib/shared.go"}));
  EXPECT_TRUE(files({"main.go"}, goPackageFiles()).empty());
  // A directory named as the target is walked, whatever its name.
  EXPECT_EQ(files({"pkg/testdata"}, goPackageFiles()), all({"pkg/testdata/in.go"}));
}

TEST_F(componentFilesTest, PythonSourcesLeaveVirtualEnvironmentsAndCachesOut) {
  file("pyproject.toml");
  file("app/__init__.py");
  file("app/core/run.py");
  file("app/core/run.pyc");
  file("app/__pycache__/cached.py");
  file(".venv/lib/site.py");
  file("venv/lib/site.py");
  file("py311/pyvenv.cfg");  // a virtual environment under another name
  file("py311/lib/site.py");
  file("node_modules/pkg/tool.py");
  file("_private/helper.py");  // Python has no such rule: it is a source
  link("../py311/lib/site.py", "app/site.py");
  link("../app/core/run.py", "_private/run_link.py");

  // The link in _private stands for its file in its place.
  EXPECT_EQ(files({}, pythonSourceFiles()), all({"_private/helper.py", "app/core/run.py", "app/__init__.py"}));
  EXPECT_EQ(files({"app"}, pythonSourceFiles()), all({"app/__init__.py", "app/core/run.py"}));
}

TEST_F(componentFilesTest, AnEndedContextStopsTheWalk) {
  file("pkg/a.go");
  base::CancelableContext cancelled = base::withCancel(base::background());
  cancelled.cancel();
  EXPECT_TRUE(componentFilesBelow(cancelled.ctx, {}, component_, goPackageFiles()).empty());
}

TEST(gofmtListingTest, OnlyGivenFilesThatTheListingNamesCount) {
  const std::vector<std::string> given = {"/w/a.go", "/w/b.go", "/w/c.go", "/w/odd\nname.go"};
  struct Case {
    std::string name;
    std::string listing;
    std::vector<std::string> listed;
  };
  const std::vector<Case> cases = {
      {"nothing listed", "", {"/w/odd\nname.go"}},
      {"in the order given", "/w/c.go\n/w/a.go\n", {"/w/a.go", "/w/c.go", "/w/odd\nname.go"}},
      {"carriage returns and no final line feed", "/w/b.go\r\n/w/c.go", {"/w/b.go", "/w/c.go", "/w/odd\nname.go"}},
      {"names not given, halves and spaces", "/w/d.go\n/w/a.go \n /w/b.go\nname.go\n/w/odd\n", {"/w/odd\nname.go"}},
      {"a name twice", "/w/a.go\n/w/a.go\n", {"/w/a.go", "/w/odd\nname.go"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gofmtListedFiles(c.listing, given), c.listed);
  }
}

}  // namespace
}  // namespace devtools
