// The files a formatter is handed, over a real tree with every kind of
// entry a hostile or careless repository holds (links out, links in, loops,
// dangling links, a FIFO, vendored and ignored directories), and the
// batches of its argument lists.
#include "devtools/quality/format_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devtools/diagnostics/diagnostics_app_fixture.h"

namespace devtools {
namespace {

namespace fs = std::filesystem;

class formatFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = diagnosticstest::makeTempDir("devtools-format-files");
    outside_ = diagnosticstest::makeTempDir("devtools-format-outside");
    ASSERT_FALSE(root_.empty());
    ASSERT_FALSE(outside_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::remove_all(outside_, ignored);
  }

  void file(const std::string& relative) { diagnosticstest::writeTreeFile(root_, relative, "package x\n"); }
  void link(const std::string& to, const std::string& relative) { fs::create_symlink(to, at(relative)); }
  std::string at(const std::string& relative) const { return root_ + "/" + relative; }

  std::vector<std::string> files(const std::vector<std::string>& relativeTargets,
                                 const std::vector<std::string_view>& extensions = {".go"}) const {
    std::vector<std::string> targets;
    for (const std::string& target : relativeTargets) targets.push_back(target == "." ? root_ : at(target));
    return formatterFiles(base::background(), root_, targets, extensions);
  }

  std::string root_;
  std::string outside_;
};

TEST_F(formatFilesTest, ADirectoryGivesTheRegularFilesInsideTheWorkspaceOnceEachInByteOrder) {
  file("pkg/b.go");
  file("pkg/a.go");
  file("pkg/A.go");
  file("pkg/notes.txt");
  file("pkg/a.go.orig");
  file("pkg/sub/c.go");
  file("pkg/sub/deeper/d.go");
  file("pkg/vendor/v.go");
  file("pkg/node_modules/m.go");
  file("pkg/.git/g.go");
  file("lib/shared.go");
  file("lib/vendor/hidden.go");
  file("node_modules/dep/dep.go");
  diagnosticstest::writeTreeFile(outside_, "evil.go", "package evil\n");
  diagnosticstest::writeTreeFile(outside_, "away/far.go", "package far\n");
  ASSERT_EQ(::mkfifo(at("pkg/fifo.go").c_str(), 0600), 0);
  link(outside_ + "/evil.go", "pkg/evil.go");          // a file outside
  link(outside_ + "/away", "pkg/away");                // a directory outside
  link("..", "pkg/sub/up");                            // a loop for a walk that follows it
  link("loop.go", "pkg/loop.go");                      // a link to itself
  link("missing.go", "pkg/dangling.go");               // a link to nothing
  link("a.go", "pkg/same.go");                         // a second name inside
  link("b.go", "pkg/zz_alias");                        // a name without the extension
  link("../lib/shared.go", "pkg/shared.go");           // a file elsewhere in the workspace
  link("../lib/vendor/hidden.go", "pkg/hidden.go");    // one below an ignored directory
  link("../node_modules/dep/dep.go", "pkg/dep.go");    // and another
  link("notes.txt", "pkg/notes.go");                   // a file of another kind
  link(outside_, "pkg/outside-root");

  const std::vector<std::string> expected = {
      at("pkg/A.go"),   at("pkg/a.go"),     at("pkg/b.go"),
      at("lib/shared.go"),                              // through pkg/shared.go, in its place
      at("pkg/sub/c.go"), at("pkg/sub/deeper/d.go"),
  };
  EXPECT_EQ(files({"pkg"}), expected);
}

TEST_F(formatFilesTest, TargetsKeepTheirOrderAndFilesStandForThemselves) {
  file("pkg/a.go");
  file("pkg/b.go");
  file("lib/c.go");
  file("empty/notes.txt");
  ASSERT_EQ(::mkfifo(at("pipe.go").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::vector<std::string> targets;
    std::vector<std::string_view> extensions;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a file before its directory", {"pkg/b.go", "pkg"}, {".go"}, {at("pkg/b.go"), at("pkg/a.go")}},
      {"a directory twice", {"pkg", "pkg"}, {".go"}, {at("pkg/a.go"), at("pkg/b.go")}},
      // The formatter reports a missing file or one of another kind itself.
      {"a missing file and a text file", {"gone.go", "empty/notes.txt"}, {".go"},
       {at("gone.go"), at("empty/notes.txt")}},
      {"a directory without files of the kind", {"empty"}, {".go"}, {}},
      {"a FIFO named as the target", {"pipe.go", "pkg/a.go"}, {".go"}, {at("pkg/a.go")}},
      {"several extensions", {"."}, {".txt", ".go"}, {at("empty/notes.txt"), at("lib/c.go"), at("pkg/a.go"),
                                                      at("pkg/b.go")}},
      {"the whole workspace", {"."}, {".go"}, {at("lib/c.go"), at("pkg/a.go"), at("pkg/b.go")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files(c.targets, c.extensions), c.expected);
  }
}

// A directory named as the target is walked even when it lies in an
// ignored one; ignored directories below it are left out, and a link
// leads into an ignored directory no more than the walk would.
TEST_F(formatFilesTest, AnIgnoredDirectoryNamedAsTheTargetIsWalked) {
  file("build/gen/a.go");
  file("build/gen/vendor/b.go");
  file("build/c.go");
  link("../c.go", "build/gen/c.go");
  link("vendor/b.go", "build/gen/d.go");
  EXPECT_EQ(files({"build/gen"}), std::vector<std::string>{at("build/gen/a.go")});
  EXPECT_EQ(files({"build"}), (std::vector<std::string>{at("build/c.go"), at("build/gen/a.go")}));
}

TEST_F(formatFilesTest, AnEndedContextStopsTheWalk) {
  file("pkg/a.go");
  base::CancelableContext cancelled = base::withCancel(base::background());
  cancelled.cancel();
  EXPECT_TRUE(formatterFiles(cancelled.ctx, root_, {at("pkg")}, {".go"}).empty());
}

TEST(argumentBatchesTest, BatchesStayWithinTheirSizeAndKeepTheOrder) {
  // Each of these paths costs its length plus a NUL and a pointer.
  const std::size_t cost = 3 + 1 + sizeof(char*);
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::size_t maxBytes;
    std::vector<std::vector<std::string>> expected;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 100, {}},
      {"all in one", {"a/1", "a/2", "a/3"}, 3 * cost, {{"a/1", "a/2", "a/3"}}},
      {"one byte short", {"a/1", "a/2", "a/3"}, 3 * cost - 1, {{"a/1", "a/2"}, {"a/3"}}},
      {"one per batch", {"a/1", "a/2"}, cost, {{"a/1"}, {"a/2"}}},
      {"a path longer than a batch", {"a/1", "a/long", "a/2"}, cost, {{"a/1"}, {"a/long"}, {"a/2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(argumentBatches(c.files, c.maxBytes), c.expected);
  }
}

}  // namespace
}  // namespace devtools
