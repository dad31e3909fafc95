// A commit's preview against real git: it says what the commit would, in
// git's own words and with the same failure when there is nothing to
// commit, lists what is staged, and changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "devtools/vcs/commit_preview.h"
#include "vcs_fixture.h"

namespace vcstest {
namespace {

TEST(CommitPreviewArgumentsTest, TheDryRunTakesTheCommitsOwnArguments) {
  EXPECT_EQ(devtools::commitCheckArguments({"commit", "-m", "--amend"}),
            (texts{"-c", "diff.ignoreSubmodules=dirty", "-c", "status.submoduleSummary=false", "commit", "--dry-run",
                   "-m", "--amend"}));
}

TEST(CommitPreviewArgumentsTest, TheStagedListingIsReadInPairs) {
  using namespace std::string_literals;
  using changes = std::vector<devtools::stagedChange>;
  struct Case {
    std::string output;
    changes want;
  } cases[] = {
      {"M\0a.txt\0A\0dir/with blank\0D\0line\nfeed\0"s,
       {{"M", "a.txt"}, {"A", "dir/with blank"}, {"D", "line\nfeed"}}},
      {"", {}},
      // A status whose path never came.
      {"M\0a.txt\0A"s, {{"M", "a.txt"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(devtools::parseStagedListing(c.output), c.want) << c.output;
}

class CommitPreviewTest;

// A repository state and what a commit in it finds.
struct repositoryCase {
  std::string name;
  std::function<void(CommitPreviewTest&)> setUp;
  std::string staged;  // the preview's "staged" as JSON text
  std::string says;    // in git's output
};

void PrintTo(const repositoryCase& c, std::ostream* out) { *out << c.name; }

class CommitPreviewTest : public vcsToolsTest, public ::testing::WithParamInterface<repositoryCase> {
 public:
  // The fixture's helpers, for the cases to set the repository up.
  using vcsToolsTest::commit;
  using vcsToolsTest::commitTwoFilesAndChangeThem;
  using vcsToolsTest::git;
  using vcsToolsTest::write;

 protected:
  answer commitCall(const std::string& message, bool dryRun) {
    return call("apply_vcs_action",
                base::Json::object({{"action", "commit"}, {"message", message}, {"dry_run", dryRun}}));
  }
};

const repositoryCase repositoryCases[] = {
    {"TrackedChangesNoneStaged", [](CommitPreviewTest& t) { t.commitTwoFilesAndChangeThem(); }, "null",
     "no changes added to commit"},
    {"ACleanWorkTree", [](CommitPreviewTest& t) { t.commit({{"a.txt", "a\n"}}, "first"); }, "null",
     "nothing to commit, working tree clean"},
    {"OnlyUntrackedFiles",
     [](CommitPreviewTest& t) {
       t.commit({{"a.txt", "a\n"}}, "first");
       t.write("new.txt", "new\n");
     },
     "null", "nothing added to commit but untracked files present"},
    {"NoCommitYetNothingStaged", [](CommitPreviewTest& t) { t.write("new.txt", "new\n"); }, "null",
     "nothing added to commit but untracked files present"},
    {"NoCommitYetAFileStaged",
     [](CommitPreviewTest& t) {
       t.write("new.txt", "new\n");
       t.git({"add", "--", "new.txt"});
     },
     R"([{"status": "A", "path": "new.txt"}])", "new file:   new.txt"},
    {"ChangesStagedBesideOthers",
     [](CommitPreviewTest& t) {
       t.commit({{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}}, "first");
       t.write("a.txt", "a changed\n");
       t.write("b.txt", "b changed\n");
       t.write("with blank.txt", "d\n");
       t.git({"add", "--", "b.txt", "with blank.txt"});
       t.git({"rm", "-q", "--", "c.txt"});
     },
     R"([{"status": "M", "path": "b.txt"}, {"status": "D", "path": "c.txt"},
         {"status": "A", "path": "with blank.txt"}])",
     "Changes to be committed"},
};

INSTANTIATE_TEST_SUITE_P(RepositoryStates, CommitPreviewTest, ::testing::ValuesIn(repositoryCases),
                         [](const ::testing::TestParamInfo<repositoryCase>& c) { return c.param.name; });

// The state is previewed, then committed for real: the preview changed
// nothing, failed exactly when the commit did and with its error, and
// showed what the commit then printed.
TEST_P(CommitPreviewTest, ThePreviewSaysWhatTheCommitDoes) {
  GetParam().setUp(*this);
  load();
  const base::Json staged = base::Json::parse(GetParam().staged);
  const std::string before = repositoryState();

  answer previewed = commitCall("the change", true);
  EXPECT_EQ(repositoryState(), before);
  ASSERT_TRUE(previewed.data.is_object()) << previewed.error;
  EXPECT_EQ(previewed.data["dry_run"], true);
  EXPECT_EQ(previewed.data["command"], devtools::compactCommand(gitPath(), {"commit", "-m", "the change"}));
  EXPECT_EQ(previewed.data["args"], list({"commit", "-m", "the change"}));
  EXPECT_EQ(previewed.data["staged"], staged);
  const base::Json& check = previewed.data["check"];
  EXPECT_EQ(check["args"], list(devtools::commitCheckArguments({"commit", "-m", "the change"})));
  EXPECT_NE(check.value("stdout", "").find(GetParam().says), std::string::npos) << check.dump();
  EXPECT_EQ(previewed.error.empty(), !staged.is_null()) << previewed.error;

  answer committed = commitCall("the change", false);
  EXPECT_EQ(previewed.error, committed.error);
  EXPECT_EQ(check["exit_code"], committed.data["exit_code"]) << committed.data.dump();
  if (staged.is_null()) {
    EXPECT_TRUE(previewed.error.starts_with("command failed with exit code 1: ")) << previewed.error;
    // Git's words, as the commit printed them.
    EXPECT_EQ(check["stdout"], committed.data["stdout"]);
    EXPECT_EQ(repositoryState(), before);
  } else {
    EXPECT_EQ(git({"log", "-1", "--pretty=format:%s"}), "the change");
    EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "");
  }
}

}  // namespace
}  // namespace vcstest
