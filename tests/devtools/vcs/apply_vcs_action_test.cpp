// apply_vcs_action against real git: plans that change nothing, real runs,
// and a failing run that still returns its record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/core/command_runner.h"
#include "vcs_fixture.h"

namespace vcstest {
namespace {

class ApplyVcsActionTest : public vcsToolsTest {
 protected:
  // A repository with one commit, a changed tracked file and a staged one.
  void SetUp() override {
    vcsToolsTest::SetUp();
    commitTwoFilesAndChangeThem();
    git({"add", "--", "b.txt"});
    load();
  }

  std::string stagedNames() { return git({"diff", "--cached", "--name-only"}); }
};

TEST_F(ApplyVcsActionTest, DryRunsReturnThePlanAndChangeNothing) {
  struct Case {
    std::string name;
    base::Json args;
    texts wantArgs;
  };
  const std::vector<Case> cases = {
      {"stage", base::Json::object({{"action", "stage"}, {"paths", list({"a.txt"})}}), {"add", "--", "a.txt"}},
      {"unstage", base::Json::object({{"action", "unstage"}, {"paths", list({"b.txt"})}}),
       {"restore", "--staged", "--", "b.txt"}},
      {"commit", base::Json::object({{"action", "commit"}, {"message", "  fix the parser  "}}),
       {"commit", "-m", "fix the parser"}},
      {"create branch", base::Json::object({{"action", "create_branch"}, {"target", "topic"}, {"dry_run", true}}),
       {"switch", "-c", "topic"}},
  };
  const std::string before = repositoryState();
  for (const Case& c : cases) {
    answer got = call("apply_vcs_action", c.args);
    ASSERT_EQ(got.error, "") << c.name;
    base::Json plan = got.data;
    if (c.name == "commit") {
      // A commit's preview also says what git's dry run of it found.
      EXPECT_EQ(plan["staged"], base::Json::parse(R"([{"status": "M", "path": "b.txt"}])"));
      EXPECT_EQ(plan["check"]["exit_code"], 0.0) << plan.dump();
      plan.erase("staged");
      plan.erase("check");
    }
    EXPECT_EQ(plan, base::Json::object({{"action", c.args["action"]},
                                        {"command", devtools::compactCommand(gitPath(), c.wantArgs)},
                                        {"args", list(c.wantArgs)},
                                        {"dry_run", true}}))
        << c.name;
    EXPECT_EQ(repositoryState(), before) << c.name;
  }
  // The plan's command line quotes the message as one argument.
  answer commit = call("apply_vcs_action", cases[2].args);
  EXPECT_EQ(commit.data["command"], gitPath() + " commit -m \"fix the parser\"");
}

TEST_F(ApplyVcsActionTest, StageUnstageCommitAndCreateBranchRunWhenAsked) {
  answer staged = call("apply_vcs_action",
                       base::Json::object({{"action", "stage"}, {"paths", list({"a.txt"})}, {"dry_run", false}}));
  ASSERT_EQ(staged.error, "");
  EXPECT_EQ(staged.data["dry_run"], false);
  EXPECT_EQ(staged.data["exit_code"], 0.0);
  EXPECT_EQ(staged.data["args"], list({"add", "--", "a.txt"}));
  EXPECT_EQ(stagedNames(), "a.txt\nb.txt\n");

  answer unstaged = call("apply_vcs_action",
                         base::Json::object({{"action", "unstage"}, {"paths", list({"b.txt"})}, {"dry_run", false}}));
  ASSERT_EQ(unstaged.error, "");
  EXPECT_EQ(unstaged.data["exit_code"], 0.0);
  EXPECT_EQ(stagedNames(), "a.txt\n");

  answer committed = call("apply_vcs_action",
                          base::Json::object({{"action", "commit"}, {"message", "change a"}, {"dry_run", false}}));
  ASSERT_EQ(committed.error, "");
  EXPECT_EQ(committed.data["exit_code"], 0.0);
  EXPECT_NE(committed.data["stdout"].get<std::string>().find("change a"), std::string::npos);
  EXPECT_EQ(git({"log", "-1", "--pretty=format:%s"}), "change a");
  EXPECT_EQ(stagedNames(), "");
  // What was not staged stays out of the commit.
  EXPECT_NE(git({"status", "--porcelain"}).find(" M b.txt"), std::string::npos);

  answer branched = call("apply_vcs_action",
                         base::Json::object({{"action", "create_branch"}, {"target", "topic"}, {"dry_run", "false"}}));
  ASSERT_EQ(branched.error, "");
  EXPECT_EQ(branched.data["exit_code"], 0.0);
  EXPECT_EQ(base::trimSpace(git({"rev-parse", "--abbrev-ref", "HEAD"})), "topic");
}

TEST_F(ApplyVcsActionTest, AFailingRunReturnsItsFullRecordWithTheError) {
  git({"restore", "--staged", "--", "b.txt"});
  const std::string before = repositoryState();
  answer got = call("apply_vcs_action",
                    base::Json::object({{"action", "commit"}, {"message", "nothing here"}, {"dry_run", false}}));
  EXPECT_TRUE(got.error.starts_with("command failed with exit code 1: ")) << got.error;
  EXPECT_EQ(got.data["action"], "commit");
  EXPECT_EQ(got.data["args"], list({"commit", "-m", "nothing here"}));
  EXPECT_EQ(got.data["command"], gitPath() + " commit -m \"nothing here\"");
  EXPECT_EQ(got.data["dry_run"], false);
  EXPECT_EQ(got.data["exit_code"], 1.0);
  EXPECT_NE(got.data["stdout"].get<std::string>().find("no changes added to commit"), std::string::npos)
      << got.data.dump();
  EXPECT_TRUE(got.data.contains("stderr"));
  EXPECT_EQ(repositoryState(), before);

  answer missing = call("apply_vcs_action",
                        base::Json::object({{"action", "stage"}, {"paths", list({"gone.txt"})}, {"dry_run", false}}));
  EXPECT_TRUE(missing.error.starts_with("command failed with exit code 128: ")) << missing.error;
  EXPECT_EQ(missing.data["exit_code"], 128.0);
  EXPECT_NE(missing.data["stderr"].get<std::string>().find("gone.txt"), std::string::npos);
}

TEST_F(ApplyVcsActionTest, CallsWithoutWhatTheActionNeedsFailBeforeGitRuns) {
  struct Case {
    base::Json args;
    std::string want;
  };
  const std::vector<Case> cases = {
      {base::Json::object(), "unsupported VCS action \"\""},
      {base::Json::object({{"action", "push"}, {"dry_run", false}}), "unsupported VCS action \"push\""},
      {base::Json::object({{"action", "Stage"}, {"paths", list({"a.txt"})}}), "unsupported VCS action \"Stage\""},
      {base::Json::object({{"action", "stage"}, {"dry_run", false}}), "stage requires at least one path"},
      {base::Json::object({{"action", "unstage"}, {"paths", list({" "})}}), "unstage requires at least one path"},
      {base::Json::object({{"action", "commit"}, {"message", "   "}, {"dry_run", false}}),
       "commit message is required"},
      {base::Json::object({{"action", "create_branch"}, {"dry_run", false}}), "a valid branch target is required"},
      {base::Json::object({{"action", "create_branch"}, {"target", "-f"}, {"dry_run", false}}),
       "a valid branch target is required"},
      {base::Json::object({{"action", "create_branch"}, {"target", "two words"}, {"dry_run", false}}),
       "a valid branch target is required"},
      {base::Json::object({{"action", "stage"}, {"paths", list({"../outside"})}, {"dry_run", false}}),
       "target is outside workspace: " + std::filesystem::path(root_).parent_path().string() + "/outside"},
  };
  const std::string before = repositoryState();
  for (const Case& c : cases) {
    answer got = call("apply_vcs_action", c.args);
    EXPECT_EQ(got.error, c.want) << c.args.dump();
    EXPECT_TRUE(got.data.is_null()) << c.args.dump();
  }
  EXPECT_EQ(repositoryState(), before);
}

}  // namespace
}  // namespace vcstest
