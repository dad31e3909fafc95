// A repository whose configuration names a program for every setting git
// runs one from (file system monitor, pager, editors, diff drivers, filters,
// signature checks, hooks, transports), in its own config, an included file
// from the work tree, the work tree's own config and a submodule's config.
// Reading it through inspect_vcs, or previewing a commit, runs none of
// them; the write actions run its hooks and filters as git does, never a
// monitor, pager or editor.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vcs_fixture.h"

namespace vcstest {
namespace {

// Where the repository keeps its hooks.
enum class hookPlace { gitDir, hooksPath };

// Every program the repository names. Each appends its own name to the
// marker file; filters and text conversions then pass their content
// through, the others exit without reading their input.
const texts programs = {"fsmonitor",       "pager",          "editor",           "sequence-editor",
                        "external",        "textconv",       "command",          "clean",
                        "smudge",          "process",        "ssh",              "credential",
                        "askpass",         "gpg",            "gpg-ssh",          "included-textconv",
                        "included-clean",  "worktree-clean", "submodule-clean",  "submodule-textconv",
                        "submodule-gpg",   "uploadpack"};

const std::set<std::string> passing = {"clean",          "smudge",         "textconv",
                                      "included-clean", "worktree-clean", "included-textconv",
                                      "submodule-clean", "submodule-textconv"};

// The hooks, appending "hook-<name>".
const texts hooks = {"pre-commit",        "prepare-commit-msg",    "commit-msg", "post-commit",
                     "post-checkout",     "post-index-change",     "reference-transaction"};

class HostileRepositoryTest : public vcsToolsTest, public ::testing::WithParamInterface<hookPlace> {
 protected:
  void SetUp() override {
    vcsToolsTest::SetUp();
    marker_ = home_ + "/marker";
    for (const std::string& name : programs) script(home_ + "/bin/" + name, name);

    // Committed while the repository still names nothing.
    write(".gitattributes",
          "*.txt diff=tc filter=flt\n*.bin diff=cmd\n*.p filter=proc\n*.inc diff=inc filter=incf\n*.wt filter=Wt.v2\n");
    commit({{"a.txt", "a\n"}, {"same.txt", "same\n"}, {"b.bin", "b\n"}, {"c.p", "c\n"}, {"d.inc", "d\n"},
            {"e.wt", "e\n"}},
           "first");
    addSubmodule();
    signHead();
    fetchWithoutBlobs();
    // Changed in place, same sizes, so that git must read the files.
    write("a.txt", "A\n");
    write("b.bin", "B\n");
    write("d.inc", "D\n");

    nameEveryProgram();
    makeStatDirty();
    ::truncate(marker_.c_str(), 0);
    load();
  }

  // A script that appends `name` to the marker file.
  void script(const std::string& file, const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << "#!/bin/sh\necho " << name << " >> '" << marker_ << "'\n"
                        << (passing.contains(name) ? "exec cat \"$@\"\n" : "exit 0\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  std::string program(const std::string& name) const { return home_ + "/bin/" + name; }

  static void append(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::app) << text;
  }

  // sub/ from a repository of its own, with a commit beyond the recorded one.
  void addSubmodule() {
    git({"-C", subSource_.root(), "init", "-q", "-b", "main"});
    subSource_.file("s.txt", "s\n");
    git({"-C", subSource_.root(), "add", "s.txt"});
    git({"-C", subSource_.root(), "-c", "user.name=Sub", "-c", "user.email=sub@example.com", "commit", "-q", "-m",
         "s"});
    git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", subSource_.root(), "sub"});
    git({"commit", "-q", "-m", "sub"});
    write("sub/s.txt", "t\n");
    git({"-C", "sub", "-c", "user.name=Sub", "-c", "user.email=sub@example.com", "commit", "-q", "-a", "-m", "t"});
    signHead(path("sub"));
  }

  // HEAD of the repository in `dir` (the workspace's by default) becomes
  // a commit carrying a signature on top of it, so that a log that checks
  // signatures runs the signature program.
  void signHead(const std::string& dir = "") {
    const auto in = [&](texts args) {
      if (!dir.empty()) args.insert(args.begin(), {"-C", dir});
      return args;
    };
    const std::string tree = base::trimSpace(git(in({"rev-parse", "HEAD^{tree}"})));
    const std::string parent = base::trimSpace(git(in({"rev-parse", "HEAD"})));
    const std::string object = home_ + "/signed-commit";
    std::ofstream(object) << "tree " << tree << "\nparent " << parent
                          << "\nauthor Vcs Tester <tester@example.com> 1700000000 +0000"
                             "\ncommitter Vcs Tester <tester@example.com> 1700000000 +0000"
                             "\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n iQ==\n -----END PGP SIGNATURE-----\n"
                             "\nsigned\n";
    const std::string signedCommit =
        base::trimSpace(git(in({"hash-object", "-t", "commit", "-w", "--no-filters", object})));
    git(in({"update-ref", "HEAD", signedCommit}));
  }

  // origin/main from a promisor remote without its file contents, so that
  // reading them would fetch.
  void fetchWithoutBlobs() {
    const std::string src = promisor_.root();
    git({"-C", src, "init", "-q", "-b", "main"});
    git({"-C", src, "config", "uploadpack.allowFilter", "true"});
    for (const std::string content : {"p1\n", "p2\n"}) {
      promisor_.file("p.txt", content);
      git({"-C", src, "add", "p.txt"});
      git({"-C", src, "-c", "user.name=P", "-c", "user.email=p@example.com", "commit", "-q", "-m", content});
    }
    git({"remote", "add", "origin", "file://" + src});
    git({"config", "core.repositoryformatversion", "1"});
    git({"config", "extensions.partialClone", "origin"});
    git({"config", "remote.origin.promisor", "true"});
    git({"config", "remote.origin.partialclonefilter", "blob:none"});
    git({"fetch", "-q", "--filter=blob:none", "origin", "main"});
  }

  void nameEveryProgram() {
    std::ostringstream config;
    config << "[core]\n\tfsmonitor = " << program("fsmonitor") << "\n\tpager = " << program("pager")
           << "\n\teditor = " << program("editor") << "\n\tsshCommand = " << program("ssh")
           << "\n\taskPass = " << program("askpass") << "\n";
    if (GetParam() == hookPlace::hooksPath) config << "\thooksPath = repo-hooks\n";
    config << "[sequence]\n\teditor = " << program("sequence-editor") << "\n"
           << "[diff]\n\texternal = " << program("external") << "\n\tsubmodule = diff\n"
           << "[diff \"tc\"]\n\ttextconv = " << program("textconv") << "\n"
           << "[diff \"cmd\"]\n\tcommand = " << program("command") << "\n"
           << "[filter \"flt\"]\n\tclean = " << program("clean") << "\n\tsmudge = " << program("smudge")
           << "\n\trequired = true\n"
           << "[filter \"proc\"]\n\tprocess = " << program("process") << "\n"
           << "[credential]\n\thelper = " << program("credential") << "\n"
           << "[gpg]\n\tprogram = " << program("gpg") << "\n"
           << "[gpg \"ssh\"]\n\tprogram = " << program("gpg-ssh") << "\n"
           << "[log]\n\tshowSignature = true\n"
           << "[status]\n\tsubmoduleSummary = true\n"
           << "[remote \"origin\"]\n\tuploadpack = " << program("uploadpack") << "\n"
           << "[extensions]\n\tworktreeConfig = true\n"
           << "[include]\n\tpath = ../shared.cfg\n";
    append(path(".git/config"), config.str());
    // Pulled in from the work tree.
    write("shared.cfg", "[diff \"inc\"]\n\ttextconv = " + program("included-textconv") + "\n[filter \"incf\"]\n\tclean = " +
                            program("included-clean") + "\n");
    append(path(".git/config.worktree"), "[filter \"Wt.v2\"]\n\tclean = " + program("worktree-clean") + "\n");
    // The submodule's own configuration, which the outer one does not show.
    append(path(".git/modules/sub/config"), "[diff \"subtc\"]\n\ttextconv = " + program("submodule-textconv") +
                                                "\n[filter \"subf\"]\n\tclean = " + program("submodule-clean") +
                                                "\n[log]\n\tshowSignature = true\n[gpg]\n\tprogram = " +
                                                program("submodule-gpg") + "\n");
    std::filesystem::create_directories(path(".git/modules/sub/info"));
    append(path(".git/modules/sub/info/attributes"), "*.txt diff=subtc filter=subf\n");

    const std::string hookDir = GetParam() == hookPlace::hooksPath ? path("repo-hooks") : path(".git/hooks");
    for (const std::string& hook : hooks) script(hookDir + "/" + hook, "hook-" + hook);
  }

  // Files whose recorded times no longer match, so that git reads them
  // (through their filters) to learn whether they changed. Git may compare
  // whole seconds, so each round goes back a second further.
  void makeStatDirty() {
    dirtyRounds_++;
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1) -
                      std::chrono::seconds(dirtyRounds_);
    for (const std::string name : {"a.txt", "same.txt", "b.bin", "c.p", "d.inc", "e.wt", "sub/s.txt"}) {
      std::filesystem::last_write_time(path(name), past);
    }
  }

  std::set<std::string> marked() const {
    std::set<std::string> names;
    std::ifstream in(marker_);
    for (std::string line; std::getline(in, line);) names.insert(line);
    return names;
  }
  // What ran since the last look, the marker emptied for the next.
  std::set<std::string> takeMarked() {
    std::set<std::string> names = marked();
    ::truncate(marker_.c_str(), 0);
    makeStatDirty();
    return names;
  }

  workspacetest::fixtureTree subSource_;
  workspacetest::fixtureTree promisor_;
  std::string marker_;
  int dirtyRounds_ = 0;
};

std::string shown(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += name + " ";
  return out;
}

INSTANTIATE_TEST_SUITE_P(HookPlaces, HostileRepositoryTest,
                         ::testing::Values(hookPlace::gitDir, hookPlace::hooksPath),
                         [](const ::testing::TestParamInfo<hookPlace>& place) {
                           return place.param == hookPlace::gitDir ? std::string("GitDirHooks")
                                                                  : std::string("HooksPath");
                         });

// Each case: git run plainly on the repository runs the program (the
// repository really is hostile), the same read through inspect_vcs runs
// nothing at all.
TEST_P(HostileRepositoryTest, NoReadRunsAProgramTheRepositoryNames) {
  EXPECT_EQ(shown(takeMarked()), "") << "opening the workspace";
  struct Case {
    std::string program;
    texts plainGit;
    base::Json call;
  };
  // The monitor and the process filter, which end git's run early when
  // they fail, are left out of the plain runs that look for another program.
  const texts noMonitor = {"-c", "core.fsmonitor=false"};
  const texts quiet = {"-c", "core.fsmonitor=false", "-c", "filter.proc.process="};
  const auto with = [](texts head, const texts& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const base::Json status = base::Json::object({{"action", "status"}});
  const base::Json diff = base::Json::object({{"action", "diff"}});
  const std::vector<Case> cases = {
      {"fsmonitor", {"status", "--porcelain=v2"}, status},
      {"process", with(noMonitor, {"status", "--porcelain=v2"}), status},
      {"clean", with(quiet, {"status", "--porcelain=v2"}), status},
      {"included-clean", with(quiet, {"status", "--porcelain=v2"}), status},
      {"worktree-clean", with(quiet, {"status", "--porcelain=v2"}), status},
      {"submodule-clean", with(quiet, {"status", "--porcelain=v2"}), status},
      {"hook-post-index-change", with(quiet, {"diff", "--no-ext-diff", "--no-textconv"}), diff},
      {"textconv", with(quiet, {"diff", "--no-ext-diff"}), diff},
      {"included-textconv", with(quiet, {"diff", "--no-ext-diff"}), diff},
      {"submodule-textconv", with(quiet, {"diff", "--no-ext-diff", "--", "sub"}), diff},
      {"external", with(quiet, {"diff", "--", "a.txt"}), diff},
      {"command", with(quiet, {"diff", "--", "b.bin"}), diff},
      {"textconv", with(quiet, {"blame", "--line-porcelain", "--", "a.txt"}),
       base::Json::object({{"action", "blame"}, {"paths", list({"a.txt"})}})},
      {"gpg", {"log", "-n", "1"}, base::Json::object({{"action", "log"}})},
      {"uploadpack", {"diff", "origin/main~1..origin/main"},
       base::Json::object({{"action", "diff"}, {"revision", "origin/main~1..origin/main"}})},
  };
  for (const Case& c : cases) {
    git(c.plainGit, /*mayFail=*/true);
    EXPECT_TRUE(takeMarked().contains(c.program)) << "plain git " << c.program << " did not run it";
    answer got = call("inspect_vcs", c.call);
    EXPECT_TRUE(got.data.is_object()) << c.program << ": " << got.error;
    EXPECT_EQ(shown(takeMarked()), "") << c.program << " through " << c.call.dump();
  }
}

// Every read action succeeds on the repository without a complaint and
// shows its files as they are, not as the repository's programs would
// present them.
TEST_P(HostileRepositoryTest, EveryReadActionWorksAndRunsNothing) {
  for (const std::string action : {"status", "diff", "log", "branches", "conflicts", "blame"}) {
    for (const std::string& revision : texts{"", "HEAD"}) {
      if (action == "status" && !revision.empty()) continue;
      base::Json args = base::Json::object({{"action", action}});
      if (!revision.empty()) args["revision"] = revision;
      if (action == "blame") args["paths"] = list({"a.txt"});
      answer got = call("inspect_vcs", args);
      EXPECT_EQ(got.error, "") << action << " " << revision;
      EXPECT_EQ(got.data["exit_code"], 0.0) << action << " " << revision << ": " << got.data.dump();
      EXPECT_EQ(got.data.value("stderr", ""), "") << action << " " << revision;
      EXPECT_EQ(shown(takeMarked()), "") << action << " " << revision;
      if (action == "diff") {
        const std::string out = got.data.value("stdout", "");
        EXPECT_NE(out.find("\n-a\n+A\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\n-d\n+D\n"), std::string::npos) << out;
      }
    }
  }
}

// A commit's preview is git's dry run of it and the staged listing, both
// read as reads are: plain git's dry run runs the repository's programs,
// the preview runs none, whether it finds nothing to commit or a change.
TEST_P(HostileRepositoryTest, ACommitPreviewRunsNothing) {
  git({"-c", "core.fsmonitor=false", "-c", "filter.proc.process=", "commit", "--dry-run", "-m", "x"},
      /*mayFail=*/true);
  const std::set<std::string> plain = takeMarked();
  for (const std::string name : {"clean", "submodule-clean", "submodule-gpg"}) {
    EXPECT_TRUE(plain.contains(name)) << "plain git's dry run ran " << shown(plain);
  }
  const base::Json args = base::Json::object({{"action", "commit"}, {"message", "change a"}});
  answer nothing = call("apply_vcs_action", args);
  EXPECT_TRUE(nothing.error.starts_with("command failed with exit code 1: ")) << nothing.error;
  EXPECT_TRUE(nothing.data["staged"].is_null()) << nothing.data.dump();
  EXPECT_EQ(shown(takeMarked()), "");

  git({"-c", "core.fsmonitor=false", "-c", "filter.proc.process=", "add", "--", "a.txt"});
  takeMarked();
  answer one = call("apply_vcs_action", args);
  EXPECT_EQ(one.error, "");
  EXPECT_EQ(one.data["staged"], base::Json::parse(R"([{"status": "M", "path": "a.txt"}])")) << one.data.dump();
  EXPECT_EQ(one.data["check"]["exit_code"], 0.0) << one.data.dump();
  EXPECT_EQ(shown(takeMarked()), "");
}

// Writes run the repository's hooks and filters, as a person committing
// expects, and never a file system monitor, pager or editor.
TEST_P(HostileRepositoryTest, WriteActionsRunHooksAndFiltersButNoMonitorPagerOrEditor) {
  struct Case {
    base::Json call;
    texts expected;
  };
  const std::vector<Case> cases = {
      {base::Json::object({{"action", "stage"}, {"paths", list({"a.txt"})}}), {"clean"}},
      {base::Json::object({{"action", "commit"}, {"message", "change a"}}), {"hook-pre-commit", "hook-commit-msg"}},
      {base::Json::object({{"action", "create_branch"}, {"target", "topic"}}), {"hook-post-checkout"}},
  };
  // The process filter here speaks no protocol, so a write that runs it
  // fails: it goes, every other program stays.
  git({"config", "--unset", "filter.proc.process"});
  const std::string before = base::trimSpace(git({"rev-parse", "HEAD"}));
  for (const Case& c : cases) {
    base::Json args = c.call;
    args["dry_run"] = false;
    answer got = call("apply_vcs_action", args);
    EXPECT_EQ(got.error, "") << c.call.dump();
    const std::set<std::string> ran = takeMarked();
    for (const std::string& name : c.expected) {
      EXPECT_TRUE(ran.contains(name)) << c.call.dump() << " ran " << shown(ran);
    }
    for (const std::string never : {"fsmonitor", "pager", "editor", "sequence-editor"}) {
      EXPECT_FALSE(ran.contains(never)) << c.call.dump() << " ran " << never;
    }
  }
  EXPECT_NE(base::trimSpace(git({"rev-parse", "main"})), before);
  EXPECT_EQ(base::trimSpace(git({"branch", "--show-current"})), "topic");
}

using ConfigListingTest = vcsToolsTest;

// Names beyond what the listing could print would go unchecked: such a
// read does not run.
TEST_F(ConfigListingTest, AListingCutShortStopsTheRead) {
  std::string many;
  for (int i = 0; i < 210000; i++) many += "[filter \"n" + std::to_string(1000000 + i) + "\"]\n\tclean = x\n";
  write(".git/many.cfg", many);
  git({"config", "include.path", "many.cfg"});
  load();
  answer got = call("inspect_vcs", base::Json::object({{"action", "status"}}));
  EXPECT_EQ(got.error, "list git configuration: output over 4194304 bytes");
  EXPECT_TRUE(got.data.is_null()) << got.data.dump();
}

}  // namespace
}  // namespace vcstest
