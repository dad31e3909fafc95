// Revisions and paths crafted to escape the workspace or to be read by git
// as options: refused before git runs, or handed to git only as paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "vcs_fixture.h"

namespace vcstest {
namespace {

class VcsInjectionTest : public vcsToolsTest {
 protected:
  void SetUp() override {
    vcsToolsTest::SetUp();
    outside_.file("secret.txt", "secret\n");
    commitTwoFilesAndChangeThem();
    repo_.symlink(outside_.root(), "outlink");
    marker_ = home_ + "/leak";
    load();
    treeBefore_ = treeNames(root_);
    stateBefore_ = repositoryState();
  }
  // Nothing appeared: no marker file, no new name in the workspace, no
  // change to the repository.
  void expectNothingChanged(const std::string& what) {
    EXPECT_FALSE(std::filesystem::exists(marker_)) << what;
    EXPECT_EQ(treeNames(root_), treeBefore_) << what;
    EXPECT_EQ(repositoryState(), stateBefore_) << what;
  }

  workspacetest::fixtureTree outside_;
  std::string marker_;
  std::set<std::string> treeBefore_;
  std::string stateBefore_;
};

TEST_F(VcsInjectionTest, RevisionsThatLookLikeOptionsAreRefusedBeforeGitRuns) {
  for (const std::string& revision : texts{"-c core.pager=touch " + marker_, "--output=" + marker_, "-p"}) {
    for (const std::string action : {"diff", "log", "blame"}) {
      answer got = call("inspect_vcs", base::Json::object(
                                           {{"action", action}, {"revision", revision}, {"paths", list({"a.txt"})}}));
      EXPECT_TRUE(got.error.starts_with("a valid revision is required")) << action << " " << revision << ": "
                                                                          << got.error;
      EXPECT_TRUE(got.data.is_null()) << action << " " << revision;
      expectNothingChanged(action + " " + revision);
    }
  }
}

TEST_F(VcsInjectionTest, PathsLeadingOutOfTheWorkspaceAreRefusedBeforeGitRuns) {
  const std::string parent = std::filesystem::path(root_).parent_path().string();
  struct Case {
    std::string path;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"../outside", parent + "/outside"},
      {"outlink", path("outlink")},
      {"outlink/secret.txt", path("outlink/secret.txt")},
      {"~/leak", marker_},
      {outside_.path("secret.txt"), outside_.path("secret.txt")},
  };
  for (const Case& c : cases) {
    const std::string want = "target is outside workspace: " + c.shown;
    for (const std::string action : {"status", "diff", "log", "branches", "conflicts", "blame"}) {
      answer got = call("inspect_vcs", base::Json::object({{"action", action}, {"paths", list({c.path})}}));
      EXPECT_EQ(got.error, want) << action;
    }
    for (const std::string action : {"stage", "unstage"}) {
      answer got = call("apply_vcs_action",
                        base::Json::object({{"action", action}, {"paths", list({c.path})}, {"dry_run", false}}));
      EXPECT_EQ(got.error, want) << action;
    }
    expectNothingChanged(c.path);
  }
}

TEST_F(VcsInjectionTest, OptionLikePathsReachGitOnlyAsPaths) {
  for (const std::string& crafted : texts{"--output=" + marker_, "-c core.pager=touch " + marker_}) {
    for (const std::string action : {"status", "diff", "log", "branches", "conflicts", "blame"}) {
      answer got = call("inspect_vcs", base::Json::object({{"action", action}, {"paths", list({crafted})}}));
      ASSERT_TRUE(got.data.is_object()) << action << " " << crafted << ": " << got.error;
      if (action == "status") {
        // Taken as a path that matches nothing: a clean status of nothing.
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.data["exit_code"], 0.0);
      }
      expectNothingChanged(action + " " + crafted);
    }
    for (const std::string action : {"stage", "unstage"}) {
      answer got = call("apply_vcs_action",
                        base::Json::object({{"action", action}, {"paths", list({crafted})}, {"dry_run", false}}));
      EXPECT_EQ(got.data["args"].back(), crafted) << action;
      EXPECT_NE(got.error, "") << action << " " << crafted;
      expectNothingChanged(action + " " + crafted);
    }
  }
}

TEST_F(VcsInjectionTest, PatternsAndPathspecMagicInPathsAreTakenLiterally) {
  for (const std::string crafted : {"*.txt", ":(exclude)b.txt", ":(top)a.txt", ":!b.txt"}) {
    answer got = call("apply_vcs_action",
                      base::Json::object({{"action", "stage"}, {"paths", list({crafted})}, {"dry_run", false}}));
    EXPECT_TRUE(got.error.starts_with("command failed with exit code 128: ")) << crafted << ": " << got.error;
    expectNothingChanged(crafted);
  }
}

}  // namespace
}  // namespace vcstest
