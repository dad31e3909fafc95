// The unified diff of two texts: its exact form on a small change, and on
// a table of changes (line feeds gained and lost, empty sides, hunks that
// merge or stay apart, repeated lines, a large edit, regions beyond the
// search bound) that the real git apply takes and turns into the new text.
#include "devtools/quality/unified_diff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devtools/diagnostics/diagnostics_app_fixture.h"
#include "patch_apply.h"

namespace devtools {
namespace {

std::string numberedLines(int count, const std::string& prefix) {
  std::string out;
  for (int i = 0; i < count; i++) out += prefix + std::to_string(i) + "\n";
  return out;
}

// `text` with line `at` (0-based) replaced.
std::string withLine(const std::string& text, int at, const std::string& line) {
  std::istringstream in(text);
  std::string out;
  int i = 0;
  for (std::string current; std::getline(in, current); i++) out += (i == at ? line : current) + "\n";
  return out;
}

size_t hunks(const std::string& diff) {
  size_t count = 0;
  for (size_t at = diff.find("\n@@ "); at != std::string::npos; at = diff.find("\n@@ ", at + 1)) count++;
  return count;
}

class unifiedDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = diagnosticstest::makeTempDir("devtools-unified-diff");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string read(const std::string& relative) const {
    std::ifstream in(dir_ + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Writes `before`, applies the diff to `after` with git apply, and
  // says what went wrong; "" when the file then holds `after`.
  std::string roundTrip(const std::string& relative, const std::string& before, const std::string& after) {
    diagnosticstest::writeTreeFile(dir_, relative, before);
    const std::string diff = unifiedDiff(relative, before, after);
    if (std::string refused = qualitytest::gitApply(dir_, diff, true); !refused.empty()) {
      return "git apply --check refused it: " + refused + "\n" + diff;
    }
    if (std::string refused = qualitytest::gitApply(dir_, diff, false); !refused.empty()) {
      return "git apply refused it: " + refused + "\n" + diff;
    }
    if (read(relative) != after) return "applied, the file differs:\n" + read(relative) + "\n" + diff;
    return "";
  }

  std::string dir_;
};

TEST_F(unifiedDiffTest, ASmallChangeHasItsExactForm) {
  EXPECT_EQ(unifiedDiff("pkg/x.go", "a\nb\nc\nd\ne\n", "a\nb\nC\nd\ne\n"),
            "diff --git a/pkg/x.go b/pkg/x.go\n--- a/pkg/x.go\n+++ b/pkg/x.go\n"
            "@@ -1,5 +1,5 @@\n a\n b\n-c\n+C\n d\n e\n");
  EXPECT_EQ(unifiedDiff("x", "", "a\n"), "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -0,0 +1 @@\n+a\n");
  EXPECT_EQ(unifiedDiff("x", "a", "a\n"),
            "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\n");
  EXPECT_EQ(unifiedDiff("x", "same\n", "same\n"), "");
}

TEST_F(unifiedDiffTest, GitApplyTakesEveryDiffAndYieldsTheNewText) {
  const std::string twenty = numberedLines(20, "line ");
  // Each line i of 3000 is changed when i % 7 == 3, and every 500th is dropped.
  std::string large;
  std::string largeAfter;
  for (int i = 0; i < 3000; i++) {
    large += "row " + std::to_string(i) + "\n";
    if (i % 500 == 250) continue;
    largeAfter += (i % 7 == 3 ? "changed " : "row ") + std::to_string(i) + "\n";
  }
  // Far more changes than the search takes in one region, beside kept lines.
  std::string wide;
  std::string wideAfter;
  for (int i = 0; i < 30000; i++) {
    wide += (i % 3 == 0 ? "kept " : "old ") + std::to_string(i) + "\n";
    wideAfter += (i % 3 == 0 ? "kept " : "new ") + std::to_string(i) + "\n";
  }
  struct Case {
    std::string name;
    std::string before;
    std::string after;
    size_t hunks;  // 0: not counted
  } cases[] = {
      {"a first line added", "b\nc\n", "a\nb\nc\n", 1},
      {"a last line added", "a\nb\n", "a\nb\nc\n", 1},
      {"a middle line changed", twenty, withLine(twenty, 10, "changed"), 1},
      {"lines removed", twenty, numberedLines(5, "line "), 1},
      {"everything replaced", "a\nb\nc\n", "x\ny\n", 1},
      {"from nothing", "", "a\nb\n", 1},
      {"to nothing", "a\nb\n", "", 1},
      {"the last line gains its line feed", "a\nb", "a\nb\n", 1},
      {"the last line loses its line feed", "a\nb\n", "a\nb", 1},
      {"a last line without one changed", "a\nb", "a\nc", 1},
      {"a change before a last line without one", "a\nb\nc\nd", "A\nb\nc\nd", 1},
      {"changes six kept lines apart share a hunk", twenty, withLine(withLine(twenty, 3, "x"), 10, "y"), 1},
      {"changes seven kept lines apart do not", twenty, withLine(withLine(twenty, 3, "x"), 11, "y"), 2},
      {"changes at both ends", twenty, withLine(withLine(twenty, 0, "x"), 19, "y"), 2},
      {"repeated lines", "x\nx\nx\ny\nx\n", "x\ny\nx\nx\nx\n", 0},
      {"carriage returns", "a\r\nb\r\nc\r\n", "a\nb\r\nc\r\n", 1},
      {"a large edit", large, largeAfter, 0},
      {"more changes than one search takes", wide, wideAfter, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roundTrip("dir/file.txt", c.before, c.after), "") << c.name;
    if (c.hunks != 0) {
      EXPECT_EQ(hunks(unifiedDiff("f", c.before, c.after)), c.hunks) << c.name;
    }
  }
}

TEST_F(unifiedDiffTest, NamesAreWrittenSoThatGitReadsThemWhole) {
  for (const std::string name : {"with blank.txt", "sub dir/a b.go", "quote\"d.txt", "back\\slash.txt", "tab\tname",
                                 "ünïcode.txt"}) {
    EXPECT_EQ(roundTrip(name, "a\nb\n", "a\nc\n"), "") << name;
  }
  EXPECT_TRUE(unifiedDiff("quote\"d", "a\n", "b\n")
                  .starts_with("diff --git \"a/quote\\\"d\" \"b/quote\\\"d\"\n--- \"a/quote\\\"d\"\n+++ \"b/quote\\\"d\"\n@@ "));
  EXPECT_TRUE(unifiedDiff("a b", "a\n", "b\n").starts_with("diff --git a/a b b/a b\n--- a/a b\t\n+++ b/a b\t\n@@ "));
}

}  // namespace
}  // namespace devtools
