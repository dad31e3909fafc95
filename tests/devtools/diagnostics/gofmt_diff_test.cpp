// Where a gofmt finding sits: the first line of the file as it is that
// gofmt -d would change, read from diffs captured from the real gofmt and
// from a real run on the fixture whose only problem is on line 7.
#include "devtools/diagnostics/gofmt_diff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "devtools/core/child_process.h"
#include "devtools/core/command_runner.h"

namespace devtools {
namespace {

namespace fs = std::filesystem;

struct diffCase {
  std::string name;
  std::string diff;
  int64_t line;
};

TEST(GofmtFirstChangedLine, CapturedDiffs) {
  const std::vector<diffCase> cases = {
      {"a change inside the hunk's context",
       "diff sub/s.go.orig sub/s.go\n--- sub/s.go.orig\n+++ sub/s.go\n@@ -4,7 +4,7 @@\n \n // F prints.\n"
       " func F() {\n-\tfmt.Println(  \"x\" )\n+\tfmt.Println(\"x\")\n }\n \n func G() int {\n",
       7},
      {"a replaced line after one of context",
       "diff sub/t.go.orig sub/t.go\n--- sub/t.go.orig\n+++ sub/t.go\n@@ -1,2 +1,3 @@\n package sub\n"
       "-func H()  {}\n+\n+func H() {}\n",
       2},
      {"removed blank lines",
       "diff sub/u.go.orig sub/u.go\n--- sub/u.go.orig\n+++ sub/u.go\n@@ -1,5 +1,3 @@\n package sub\n \n-\n-\n"
       " func K() {}\n",
       3},
      {"a blank line added before line 2 comes first",
       "diff /w/sub/v.go.orig /w/sub/v.go\n--- /w/sub/v.go.orig\n+++ /w/sub/v.go\n@@ -1,4 +1,5 @@\n package sub\n+\n"
       " func M() {\n-return\n+\treturn\n }\n",
       2},
      {"the first of two hunks",
       "diff two.go.orig two.go\n--- two.go.orig\n+++ two.go\n@@ -33,7 +33,7 @@\n // line 33\n // line 34\n"
       " func F() {\n-fmt.Println(1)\n+\tfmt.Println(1)\n }\n \n // more 0\n@@ -57,5 +57,5 @@\n // more 18\n"
       " // more 19\n func G() {\n-  fmt.Println(2)\n+\tfmt.Println(2)\n }\n",
       36},
      {"a missing final line end",
       "diff nonl.go.orig nonl.go\n--- nonl.go.orig\n+++ nonl.go\n@@ -1,1 +1,1 @@\n-package x\n"
       "\\ No newline at end of file\n+package x\n",
       1},
      {"leading blank lines", "diff lead.go.orig lead.go\n--- lead.go.orig\n+++ lead.go\n@@ -1,3 +1,1 @@\n-\n-\n package x\n",
       1},
      // Odd input gofmt does not print.
      {"no hunk", "diff a.go.orig a.go\n--- a.go.orig\n+++ a.go\n", 1},
      {"nothing", "", 1},
      {"an empty old file", "@@ -0,0 +1,1 @@\n+package x\n", 1},
      {"lines added after line 5", "@@ -5,0 +6,2 @@\n+a\n+b\n", 5},
      {"lines added after all of the hunk", "@@ -8,2 +8,3 @@\n x\n y\n+z\n", 9},
      {"a line number too large", "@@ -99999999999999999999,1 +1,1 @@\n-x\n+y\n", 1},
      {"a count too large", "@@ -3,99999999999999999999 +1,1 @@\n-x\n+y\n", 1},
      {"context stripped of its space", "@@ -10,3 +10,3 @@\n\n\n-x\n+y\n", 12},
  };
  for (const diffCase& c : cases) EXPECT_EQ(gofmtFirstChangedLine(c.diff), c.line) << c.name;
}

TEST(GofmtFirstChangedLine, RealGofmtOnAFileInASubPackage) {
  base::Result<std::string> gofmt = lookPath("gofmt");
  ASSERT_TRUE(gofmt.ok()) << "gofmt is not on the search path";
  const std::string file =
      fs::canonical(fs::path(DEVTOOLS_DIAGNOSTICS_TESTDATA_DIR) / "gofmt-messy/sub/messy.go").string();
  base::WithError<commandResult> run = runCommand(base::background(), nullptr, *gofmt, {"-d", file},
                                                  fs::path(file).parent_path().string(), nullptr,
                                                  std::chrono::seconds(60), 0);
  ASSERT_FALSE(run.error) << run.error.text();
  ASSERT_FALSE(run.value.Stdout.empty());
  EXPECT_EQ(gofmtFirstChangedLine(run.value.Stdout), 7) << run.value.Stdout;
}

}  // namespace
}  // namespace devtools
