// The "paths" argument resolved inside the workspace and handed to git
// relative to its root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/vcs/vcs_paths.h"
#include "vcs_fixture.h"

namespace devtools {
namespace {

using vcstest::texts;

class VcsPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_.ID = "ws";
    workspace_.Root = root_;
    tree_.file("src/a.txt", "a\n").symlink(tree_.path("src"), "inlink").symlink(outside_.root(), "outlink");
    outside_.file("secret.txt", "secret\n");
  }

  base::Result<texts> resolve(const texts& paths) {
    return vcsPaths(workspace_, base::Json::object({{"paths", vcstest::list(paths)}}));
  }

  workspacetest::fixtureTree tree_;
  workspacetest::fixtureTree outside_;
  const std::string root_ = tree_.root();
  workspaceState workspace_;
};

TEST_F(VcsPathsTest, PathsBecomeRootRelativeWithRepeatsDropped) {
  struct Case {
    std::string name;
    texts paths;
    texts want;
  };
  const std::vector<Case> cases = {
      {"relative file", {"src/a.txt"}, {"src/a.txt"}},
      {"absolute inside", {root_ + "/src/a.txt"}, {"src/a.txt"}},
      {"the root itself", {"."}, {"."}},
      {"climbing back in", {"src/../src/a.txt"}, {"src/a.txt"}},
      {"repeats", {"src/a.txt", root_ + "/src/a.txt", " src/a.txt "}, {"src/a.txt"}},
      {"link inside the workspace", {"inlink/a.txt"}, {"src/a.txt"}},
      {"not there yet", {"new/file.txt"}, {"new/file.txt"}},
      {"option-like names", {"--output=/tmp/x", "-c core.pager=touch /tmp/x"},
       {"--output=/tmp/x", "-c core.pager=touch /tmp/x"}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    auto resolved = resolve(c.paths);
    ASSERT_TRUE(resolved.ok()) << c.name << ": " << resolved.error().text();
    EXPECT_EQ(*resolved, c.want) << c.name;
  }
}

TEST_F(VcsPathsTest, PathsLeadingOutOfTheWorkspaceAreRefused) {
  const std::vector<texts> cases = {
      {"../outside"},
      {"src/../../outside"},
      {"outlink"},
      {"outlink/secret.txt"},
      {outside_.path("secret.txt")},
      {"src/a.txt", "/etc/passwd"},
  };
  for (const texts& paths : cases) {
    auto resolved = resolve(paths);
    ASSERT_FALSE(resolved.ok()) << paths.back();
    EXPECT_TRUE(resolved.error().text().starts_with("target is outside workspace: ")) << resolved.error().text();
  }
}

TEST_F(VcsPathsTest, OnlyAListOfPathsIsAccepted) {
  for (const base::Json& paths : {base::Json("src/a.txt"), base::Json(5.0), base::Json::object()}) {
    auto resolved = vcsPaths(workspace_, base::Json::object({{"paths", paths}}));
    ASSERT_FALSE(resolved.ok()) << paths.dump();
    EXPECT_EQ(resolved.error().text(), "paths must be an array of strings");
  }
  auto absent = vcsPaths(workspace_, base::Json::object());
  ASSERT_TRUE(absent.ok()) << absent.error().text();
  EXPECT_TRUE(absent->empty());
}

}  // namespace
}  // namespace devtools
