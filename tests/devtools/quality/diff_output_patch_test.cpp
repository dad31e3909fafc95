// Formatter diffs turned into a patch: the file headers gofmt, goimports
// (diff -u with time stamps) and ruff write, hunk lines that look like
// headers, missing final line feeds, and output that is no whole diff.
#include "devtools/quality/diff_output_patch.h"

#include <gtest/gtest.h>

#include <string>

namespace devtools {
namespace {

// Names below /ws are files of the workspace /ws; any other is refused.
base::Result<std::string> inWorkspace(std::string_view name) {
  if (!name.starts_with("/ws/")) return base::errorf("not given: {}", name);
  return std::string(name.substr(4));
}

TEST(DiffOutputPatchTest, EachFilesHeaderBecomesItsWorkspacePath) {
  struct Case {
    std::string name;
    std::string output;
    std::string patch;
  } cases[] = {
      {"gofmt, two files",
       "diff /ws/sub/a.go.orig /ws/sub/a.go\n--- /ws/sub/a.go.orig\n+++ /ws/sub/a.go\n@@ -1,2 +1,3 @@\n package p\n"
       "+\n func f() {}\ndiff /ws/b.go.orig /ws/b.go\n--- /ws/b.go.orig\n+++ /ws/b.go\n@@ -3 +3 @@\n-func g( ) {}\n"
       "+func g() {}\n",
       "diff --git a/sub/a.go b/sub/a.go\n--- a/sub/a.go\n+++ b/sub/a.go\n@@ -1,2 +1,3 @@\n package p\n+\n"
       " func f() {}\ndiff --git a/b.go b/b.go\n--- a/b.go\n+++ b/b.go\n@@ -3 +3 @@\n-func g( ) {}\n+func g() {}\n"},
      {"goimports: diff -u with time stamps",
       "diff -u /ws/a.go.orig /ws/a.go\n--- /ws/a.go.orig\t2027-01-05 05:47:13.829254415 +0000\n"
       "+++ /ws/a.go\t2027-01-05 05:47:13.829254415 +0000\n@@ -1,3 +1,2 @@\n import (\n-\t\"fmt\"\n )\n",
       "diff --git a/a.go b/a.go\n--- a/a.go\n+++ b/a.go\n@@ -1,3 +1,2 @@\n import (\n-\t\"fmt\"\n )\n"},
      {"ruff: a count on the way and lines that read like headers",
       "--- /ws/m.py\n+++ /ws/m.py\n@@ -1,2 +1,2 @@\n--- x\n+++ y\n x = 1\n1 file would be reformatted\n",
       "diff --git a/m.py b/m.py\n--- a/m.py\n+++ b/m.py\n@@ -1,2 +1,2 @@\n--- x\n+++ y\n x = 1\n"},
      {"missing final line feeds",
       "--- /ws/a\n+++ /ws/a\n@@ -1,2 +1,2 @@\n a\n-}\n\\ No newline at end of file\n+}\n",
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,2 +1,2 @@\n a\n-}\n\\ No newline at end of file\n+}\n"},
      {"a new last line without one",
       "--- /ws/a\n+++ /ws/a\n@@ -1 +1 @@\n-a\n+b\n\\ No newline at end of file\nnoise\n",
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-a\n+b\n\\ No newline at end of file\n"},
      {"a kept empty line without its blank", "--- /ws/a\n+++ /ws/a\n@@ -1,2 +1,2 @@\n\n-a\n+b",
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,2 +1,2 @@\n \n-a\n+b\n"},
      {"two hunks of one file",
       "--- /ws/a\n+++ /ws/a\n@@ -1 +1 @@\n-a\n+b\n@@ -9 +9 @@\n-c\n+d\n",
       "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-a\n+b\n@@ -9 +9 @@\n-c\n+d\n"},
      {"no diff at all", "Checking formatting...\n--check\n@@ -1 +1 @@\n-a\n+b\n", ""},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    base::Result<std::string> patch = patchFromDiffOutput(c.output, inWorkspace);
    ASSERT_TRUE(patch.ok()) << c.name << ": " << patch.error().text();
    EXPECT_EQ(*patch, c.patch) << c.name;
  }
}

TEST(DiffOutputPatchTest, WhatIsNoWholeDiffIsRefused) {
  struct Case {
    std::string name;
    std::string output;
    std::string error;
  } cases[] = {
      {"a file the resolver refuses", "--- /elsewhere/a\n+++ /elsewhere/a\n@@ -1 +1 @@\n-a\n+b\n",
       "not given: /elsewhere/a"},
      {"a hunk cut short", "--- /ws/a\n+++ /ws/a\n@@ -1,3 +1,3 @@\n a\n-b\n",
       "formatter diff is malformed: line 3: the hunk ends early"},
      {"a line the hunk does not count", "--- /ws/a\n+++ /ws/a\n@@ -1 +1 @@\n-a\n-b\n+c\n",
       "formatter diff is malformed: line 5: a line the hunk does not count"},
  };
  for (const Case& c : cases) {
    base::Result<std::string> patch = patchFromDiffOutput(c.output, inWorkspace);
    ASSERT_FALSE(patch.ok()) << c.name << ": " << *patch;
    EXPECT_EQ(patch.error().text(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace devtools
