// inspect_vcs against real git in a temporary repository.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcs_fixture.h"

namespace vcstest {
namespace {

// The status entries of one kind.
std::vector<base::Json> entriesOfKind(const base::Json& data, const std::string& kind) {
  std::vector<base::Json> out;
  if (!data.contains("entries") || !data["entries"].is_array()) return out;
  for (const auto& entry : data["entries"]) {
    if (entry.value("kind", "") == kind) out.push_back(entry);
  }
  return out;
}

// The file entry for `path`, or null.
base::Json entryFor(const base::Json& data, const std::string& path) {
  if (!data.contains("entries") || !data["entries"].is_array()) return nullptr;
  for (const auto& entry : data["entries"]) {
    if (entry.value("path", "") == path) return entry;
  }
  return nullptr;
}

using InspectVcsTest = vcsToolsTest;

TEST_F(InspectVcsTest, StatusShowsUntrackedStagedRenamedAndChangedFiles) {
  commit({{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"old.txt", "moving\n"}}, "first");
  write("new.txt", "untracked\n");
  write("a.txt", "a changed\n");
  git({"add", "--", "a.txt"});
  git({"mv", "old.txt", "renamed.txt"});
  write("b.txt", "b changed\n");
  load();

  // "action" left out means status.
  answer got = call("inspect_vcs", base::Json::object());
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.data["action"], "status");
  EXPECT_EQ(got.data["exit_code"], 0.0);
  EXPECT_EQ(got.data["stderr"], "");

  const std::vector<base::Json> headers = entriesOfKind(got.data, "branch");
  ASSERT_EQ(headers.size(), 2u) << got.data.dump();
  EXPECT_EQ(headers[0]["value"], "branch.oid " + base::trimSpace(git({"rev-parse", "HEAD"})));
  EXPECT_EQ(headers[1]["value"], "branch.head main");

  EXPECT_EQ(entryFor(got.data, "new.txt"), base::Json::object({{"kind", "?"}, {"path", "new.txt"}, {"raw", "? new.txt"}}));
  const base::Json staged = entryFor(got.data, "a.txt");
  EXPECT_EQ(staged["kind"], "1");
  EXPECT_EQ(staged["xy"], "M.");
  const base::Json changed = entryFor(got.data, "b.txt");
  EXPECT_EQ(changed["kind"], "1");
  EXPECT_EQ(changed["xy"], ".M");
  // A rename is listed under the name the file has now.
  const base::Json renamed = entryFor(got.data, "renamed.txt");
  EXPECT_EQ(renamed["kind"], "2");
  EXPECT_EQ(renamed["xy"], "R.");
  EXPECT_EQ(renamed["orig_path"], "old.txt");
  EXPECT_NE(renamed.value("raw", "").find("renamed.txt\told.txt"), std::string::npos) << renamed.dump();
  EXPECT_EQ(got.data["entries"].size(), 6u) << got.data.dump();
}

// Names with blanks, bytes beyond ASCII and control characters come back as
// they are on disk, though git prints them split by blanks or quoted.
TEST_F(InspectVcsTest, StatusAndConflictsGiveUnusualNamesWhole) {
  commit({{"main old.go", "package main\n"}, {"file with space.txt", "a\n"}, {"c f.txt", "base\n"},
          {"\xc3\xbc.txt", "base\n"}},
         "first");
  git({"switch", "-q", "-c", "feature"});
  commit({{"c f.txt", "feature side\n"}, {"\xc3\xbc.txt", "feature side\n"}}, "feature change");
  git({"switch", "-q", "main"});
  commit({{"c f.txt", "main side\n"}, {"\xc3\xbc.txt", "main side\n"}}, "main change");
  git({"merge", "feature"}, /*mayFail=*/true);
  git({"mv", "main old.go", "renamed main.go"});
  write("file with space.txt", "changed\n");
  write("\xc3\xbcn\xc3\xaf code.txt", "untracked\n");
  write("tab\there.txt", "untracked\n");
  load();

  answer got = call("inspect_vcs", base::Json::object({{"action", "status"}}));
  ASSERT_EQ(got.error, "");
  const base::Json renamed = entryFor(got.data, "renamed main.go");
  EXPECT_EQ(renamed["kind"], "2") << got.data.dump();
  EXPECT_EQ(renamed["orig_path"], "main old.go");
  EXPECT_EQ(entryFor(got.data, "file with space.txt")["xy"], ".M") << got.data.dump();
  EXPECT_EQ(entryFor(got.data, "\xc3\xbcn\xc3\xaf code.txt")["kind"], "?") << got.data.dump();
  EXPECT_EQ(entryFor(got.data, "tab\there.txt")["kind"], "?") << got.data.dump();
  EXPECT_EQ(entryFor(got.data, "c f.txt")["kind"], "u") << got.data.dump();
  EXPECT_EQ(entryFor(got.data, "\xc3\xbc.txt")["xy"], "UU") << got.data.dump();

  answer conflicts = call("inspect_vcs", base::Json::object({{"action", "conflicts"}}));
  ASSERT_EQ(conflicts.error, "");
  EXPECT_EQ(conflicts.data["paths"], list({"c f.txt", "\xc3\xbc.txt"})) << conflicts.data.dump();
}

TEST_F(InspectVcsTest, StatusOfPathsShowsOnlyThose) {
  commitTwoFilesAndChangeThem();
  load();
  answer got = call("inspect_vcs", base::Json::object({{"action", "status"}, {"paths", list({"a.txt"})}}));
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(entryFor(got.data, "a.txt")["xy"], ".M");
  EXPECT_TRUE(entryFor(got.data, "b.txt").is_null()) << got.data.dump();
}

TEST_F(InspectVcsTest, AMergeConflictShowsInStatusAndConflicts) {
  commit({{"c.txt", "base\n"}, {"calm.txt", "calm\n"}}, "base");
  git({"switch", "-q", "-c", "feature"});
  commit({{"c.txt", "feature side\n"}}, "feature change");
  git({"switch", "-q", "main"});
  commit({{"c.txt", "main side\n"}}, "main change");
  git({"merge", "feature"}, /*mayFail=*/true);
  load();

  answer conflicts = call("inspect_vcs", base::Json::object({{"action", "conflicts"}}));
  ASSERT_EQ(conflicts.error, "");
  EXPECT_EQ(conflicts.data["action"], "conflicts");
  EXPECT_EQ(conflicts.data["paths"], list({"c.txt"}));

  answer status = call("inspect_vcs", base::Json::object({{"action", "status"}}));
  ASSERT_EQ(status.error, "");
  const base::Json conflicted = entryFor(status.data, "c.txt");
  EXPECT_EQ(conflicted["kind"], "u");
  EXPECT_EQ(conflicted["xy"], "UU");
}

TEST_F(InspectVcsTest, NoConflictsAndNoCommitsAreNull) {
  commit({{"a.txt", "a\n"}}, "first");
  load();
  answer conflicts = call("inspect_vcs", base::Json::object({{"action", "conflicts"}}));
  ASSERT_EQ(conflicts.error, "");
  EXPECT_TRUE(conflicts.data.contains("paths"));
  EXPECT_TRUE(conflicts.data["paths"].is_null());
  answer log = call("inspect_vcs", base::Json::object({{"action", "log"}, {"paths", list({"never-committed.txt"})}}));
  ASSERT_EQ(log.error, "");
  EXPECT_TRUE(log.data.contains("commits"));
  EXPECT_TRUE(log.data["commits"].is_null());
}

TEST_F(InspectVcsTest, BlameOfOneFile) {
  commit({{"a.txt", "first line\n"}}, "first");
  commit({{"a.txt", "first line\nsecond line\n"}}, "second");
  load();
  answer got = call("inspect_vcs", base::Json::object({{"action", "blame"}, {"paths", list({"a.txt"})}}));
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.data["exit_code"], 0.0);
  const std::string out = got.data["stdout"];
  EXPECT_NE(out.find("author Vcs Tester"), std::string::npos) << out;
  EXPECT_NE(out.find("filename a.txt"), std::string::npos) << out;
  EXPECT_NE(out.find("\tsecond line"), std::string::npos) << out;

  // At the first commit the second line does not exist yet.
  answer earlier = call("inspect_vcs",
                        base::Json::object({{"action", "blame"}, {"paths", list({"a.txt"})}, {"revision", "HEAD~1"}}));
  ASSERT_EQ(earlier.error, "");
  EXPECT_EQ(earlier.data["stdout"].get<std::string>().find("second line"), std::string::npos);
}

TEST_F(InspectVcsTest, BlameRequiresExactlyOnePath) {
  commit({{"a.txt", "a\n"}, {"b.txt", "b\n"}}, "first");
  load();
  for (const texts& paths : {texts{}, texts{"a.txt", "b.txt"}}) {
    answer got = call("inspect_vcs", base::Json::object({{"action", "blame"}, {"paths", list(paths)}}));
    EXPECT_EQ(got.error, "blame requires exactly one path") << paths.size();
    EXPECT_TRUE(got.data.is_null());
  }
}

TEST_F(InspectVcsTest, BranchesListsEveryBranchWithItsFullHash) {
  commit({{"a.txt", "a\n"}}, "first");
  git({"branch", "feature"});
  load();
  answer got = call("inspect_vcs", base::Json::object({{"action", "branches"}}));
  ASSERT_EQ(got.error, "");
  const std::string out = got.data["stdout"];
  const std::string head = base::trimSpace(git({"rev-parse", "HEAD"}));
  EXPECT_NE(out.find("* main"), std::string::npos) << out;
  EXPECT_NE(out.find("feature"), std::string::npos) << out;
  EXPECT_NE(out.find(head), std::string::npos) << out;
  EXPECT_FALSE(got.data.contains("entries"));
}

TEST_F(InspectVcsTest, LogHonoursTheLimitAndKeepsTabsInSubjects) {
  commit({{"a.txt", "1\n"}}, "one");
  commit({{"a.txt", "2\n"}}, "two");
  commit({{"a.txt", "3\n"}}, "three\twith a tab");
  load();
  answer got = call("inspect_vcs", base::Json::object({{"action", "log"}, {"limit", 2}}));
  ASSERT_EQ(got.error, "");
  ASSERT_TRUE(got.data["commits"].is_array()) << got.data.dump();
  ASSERT_EQ(got.data["commits"].size(), 2u);
  EXPECT_EQ(got.data["commits"][0],
            base::Json::object({{"hash", base::trimSpace(git({"rev-parse", "HEAD"}))},
                                {"author", "Vcs Tester"},
                                {"email", "tester@example.com"},
                                {"date", "2024-01-02T03:04:05+02:00"},
                                {"subject", "three\twith a tab"}}));
  EXPECT_EQ(got.data["commits"][1]["subject"], "two");

  // Outside 1..500 the limit is 30, which holds all three.
  for (const base::Json& limit : {base::Json(0), base::Json(501), base::Json(1000)}) {
    answer all = call("inspect_vcs", base::Json::object({{"action", "log"}, {"limit", limit}}));
    ASSERT_EQ(all.error, "");
    EXPECT_EQ(all.data["commits"].size(), 3u) << limit.dump();
  }

  answer ranged = call("inspect_vcs", base::Json::object({{"action", "log"}, {"revision", "HEAD~2..HEAD~1"}}));
  ASSERT_EQ(ranged.error, "");
  ASSERT_EQ(ranged.data["commits"].size(), 1u);
  EXPECT_EQ(ranged.data["commits"][0]["subject"], "two");
}

TEST_F(InspectVcsTest, DiffOfAPathShowsOnlyThatPath) {
  commitTwoFilesAndChangeThem();
  load();
  answer got = call("inspect_vcs", base::Json::object({{"action", "diff"}, {"paths", list({"a.txt"})}}));
  ASSERT_EQ(got.error, "");
  const std::string out = got.data["stdout"];
  EXPECT_NE(out.find("+a changed"), std::string::npos) << out;
  EXPECT_EQ(out.find("b.txt"), std::string::npos) << out;

  git({"commit", "-q", "-a", "-m", "second"});
  answer since = call("inspect_vcs",
                      base::Json::object({{"action", "diff"}, {"revision", "HEAD~1"}, {"paths", list({"b.txt"})}}));
  ASSERT_EQ(since.error, "");
  EXPECT_NE(since.data["stdout"].get<std::string>().find("+b changed"), std::string::npos);
  EXPECT_EQ(since.data["stdout"].get<std::string>().find("a.txt"), std::string::npos);
}

TEST_F(InspectVcsTest, OutputThatIsNotUtf8StillGivesAResult) {
  commit({{"latin1.txt", "caf\xe9\n"}}, "first");
  write("latin1.txt", "caf\xe9 \xff\xfe\n");
  load();
  answer got = call("inspect_vcs", base::Json::object({{"action", "diff"}}));
  ASSERT_EQ(got.error, "");
  const std::string out = got.data["stdout"];
  // Bytes that are not UTF-8 arrive as U+FFFD.
  EXPECT_NE(out.find("+caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos) << out;
}

TEST_F(InspectVcsTest, AFailingGitRunReturnsItsRecordWithTheError) {
  commit({{"a.txt", "a\n"}}, "first");
  load();
  answer got = call("inspect_vcs", base::Json::object({{"action", "log"}, {"revision", "no-such-branch"}}));
  EXPECT_TRUE(got.error.starts_with("command failed with exit code 128: ")) << got.error;
  EXPECT_EQ(got.data["action"], "log");
  EXPECT_EQ(got.data["exit_code"], 128.0);
  EXPECT_NE(got.data["stderr"].get<std::string>().find("no-such-branch"), std::string::npos);
  EXPECT_TRUE(got.data["commits"].is_null());
}

TEST_F(InspectVcsTest, UnsupportedActionsAreRefused) {
  commit({{"a.txt", "a\n"}}, "first");
  load();
  for (const std::string action : {"Status", "push", "reset"}) {
    answer got = call("inspect_vcs", base::Json::object({{"action", action}}));
    EXPECT_EQ(got.error, "unsupported VCS action \"" + action + "\"");
    EXPECT_TRUE(got.data.is_null());
  }
}

TEST_F(InspectVcsTest, CallsFailBeforeGitWithoutWorkspaceGitOrValidPaths) {
  load(/*openWorkspace=*/false);
  answer closed = call("inspect_vcs", base::Json::object());
  EXPECT_EQ(closed.error, "no workspace is open; call open_workspace with the project root");

  load();
  answer malformed = call("inspect_vcs", base::Json::object({{"paths", "a.txt"}}));
  EXPECT_EQ(malformed.error, "paths must be an array of strings");

  setDependencyPath("git", home_ + "/no-such-git");
  answer noGit = call("inspect_vcs", base::Json::object());
  EXPECT_EQ(noGit.error, "git is unavailable; call install_app");
  answer noGitAction = call("apply_vcs_action", base::Json::object({{"action", "stage"}, {"paths", list({"a"})}}));
  EXPECT_EQ(noGitAction.error, "git is unavailable; call install_app");
}

}  // namespace
}  // namespace vcstest
