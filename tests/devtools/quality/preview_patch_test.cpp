// The patch of a code action's preview, taken as it is by the real git
// apply in the workspace, which then holds what the formatter would have
// written: gofmt and goimports (from their diffs), the pinned Prettier
// (which prints no diff) and the Ruff stand-in (difflib's diff), over
// files in sub-directories, with blanks in their names and without final
// line feeds. The preview's "stdout" stays the formatter's own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "devtools/core/command_runner.h"
#include "patch_apply.h"
#include "quality_app_fixture.h"

namespace qualitytest {
namespace {

// Unformatted Go: the problem of lay.go is at line 7, main.go has no final
// line feed, and both keep an import goimports drops.
const std::map<std::string, std::string> goFiles = {
    {"sub/pkg/lay.go",
     "package pkg\n\nimport \"strings\"\n\n// Upper upper-cases.\n// It is laid out badly.\nfunc  Upper(s string) string "
     "{\nreturn strings.ToUpper(s) }\n"},
    {"main.go", "package main\n\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n\nfunc main() {\nfmt.Println( \"hi\" )\n}"},
    {"odd name.go", "package main\n\nvar  x = 1\n"},
    {"tidy.go", "package main\n\nvar y = 2\n"},
};

class previewPatchTest : public qualityAppTest {
 protected:
  void SetUp() override {
    qualityAppTest::SetUp();
    auto init = devtools::runCommand(base::background(), nullptr, "git", {"init", "-q"}, root_, nullptr,
                                     std::chrono::seconds(60), 0);
    ASSERT_FALSE(init.error) << init.error.text();
  }

  void writeAll(const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files) write(name, content);
  }

  // What `program` prints for the file laid out (gofmt, goimports and
  // prettier print it when handed no option).
  std::string printed(const std::string& program, const std::string& relative) {
    auto run = devtools::runCommand(base::background(), nullptr, program, {path(relative)}, root_, nullptr,
                                    std::chrono::seconds(120), 0);
    EXPECT_FALSE(run.error) << program << " " << relative << ": " << run.error.text();
    return run.value.Stdout;
  }

  // The preview of `action` over the targets; its one entry.
  base::Json preview(const std::string& action, const std::vector<std::string>& targets) {
    return onlyEntry(call("apply_code_action", base::Json::object({{"action", action}, {"targets", targets}})));
  }

  // The preview's patch applies in the workspace and leaves every file as
  // `expected` says; a second preview then has nothing to change.
  void patchYields(const std::string& action, const std::vector<std::string>& targets,
                   const std::map<std::string, std::string>& expected) {
    const base::Json entry = preview(action, targets);
    ASSERT_TRUE(entry.contains("patch")) << entry.dump();
    const std::string patch = entry["patch"].get<std::string>();
    for (const auto& [name, content] : expected) {
      if (read(name) != content) {
        EXPECT_NE(patch.find("\n--- a/" + name), std::string::npos) << name << " is not in\n" << patch;
      }
    }
    EXPECT_EQ(gitApply(root_, patch, true), "") << patch;
    ASSERT_EQ(gitApply(root_, patch, false), "") << patch;
    for (const auto& [name, content] : expected) EXPECT_EQ(read(name), content) << name;
    const base::Json again = preview(action, targets);
    EXPECT_EQ(again["patch"], "") << again.dump();
  }
};

TEST_F(previewPatchTest, GoFormattersPatchesApplyAndYieldTheFormattedFiles) {
  write("go.mod", goMod);
  load();
  for (const std::string action : {"format", "organize_imports"}) {
    SCOPED_TRACE(action);
    const std::string program = action == "format" ? "gofmt" : "goimports";
    writeAll(goFiles);
    std::map<std::string, std::string> expected;
    for (const auto& [name, content] : goFiles) expected[name] = printed(program, name);
    ASSERT_NE(expected["sub/pkg/lay.go"], goFiles.at("sub/pkg/lay.go"));

    const base::Json entry = preview(action, {"."});
    // The formatter's own output stays as it printed it.
    EXPECT_NE(entry.value("stdout", "").find("+++ " + path("sub/pkg/lay.go")), std::string::npos) << entry.dump();
    const std::string patch = entry.value("patch", "");
    EXPECT_NE(patch.find("diff --git a/sub/pkg/lay.go b/sub/pkg/lay.go\n--- a/sub/pkg/lay.go\n+++ b/sub/pkg/lay.go\n"
                         "@@ -4,5 +4,6 @@\n"),
              std::string::npos)
        << patch;
    EXPECT_EQ(patch.find(root_), std::string::npos) << patch;
    EXPECT_EQ(patch.find("tidy.go"), std::string::npos) << patch;
    patchYields(action, {"."}, expected);
  }
}

TEST_F(previewPatchTest, PrettiersPatchIsMadeFromWhatItPrints) {
  const std::string prettier = prettierProject();
  ASSERT_NE(prettier, "");
  const std::map<std::string, std::string> files = {
      {"src/app.js", "const  a = {b:1,c:\"x\"}\nfunction f( x ){return x+1}\n"},
      {"src/no line feed.js", "let  z=2"},
      {"src/tidy.js", "const ok = 1;\n"},
      {"src/deep/data.json", "{\"a\":1,\n\"b\":[1,2]}\n"},
  };
  writeAll(files);
  // Prettier cannot parse this one; it names the others all the same.
  write("src/broken.js", "function (\n");
  load();
  std::map<std::string, std::string> expected;
  for (const auto& [name, content] : files) expected[name] = printed(prettier, name);

  const base::Json entry = preview("format", {"src"});
  // Prettier's check prints no diff; its output stays what it printed.
  EXPECT_EQ(entry.value("stdout", "").rfind("Checking formatting...\n", 0), 0u) << entry.dump();
  EXPECT_EQ(entry.value("stdout", "").find("@@"), std::string::npos) << entry.dump();
  EXPECT_EQ(entry["exit_code"], 2.0);
  const std::string patch = entry.value("patch", "");
  EXPECT_NE(patch.find("diff --git a/src/app.js b/src/app.js\n"), std::string::npos) << entry.dump();
  EXPECT_NE(patch.find("--- a/src/no line feed.js\t\n"), std::string::npos) << patch;
  EXPECT_EQ(patch.find("tidy.js"), std::string::npos) << patch;
  EXPECT_EQ(patch.find("broken.js"), std::string::npos) << patch;
  patchYields("format", {"src"}, expected);
  EXPECT_EQ(read("src/broken.js"), "function (\n");
}

TEST_F(previewPatchTest, RuffsDiffBecomesAPatchOfWorkspacePaths) {
  write("py/pyproject.toml", "[project]\nname = \"p\"\n");
  const std::map<std::string, std::string> files = {
      {"py/pkg/mod.py", "x = 1   \n\ndef f():  \n    return x\n"},
      {"py/clean.py", "y = 2\n"},
  };
  writeAll(files);
  load();
  setDependencyPath("ruff", diagnosticstest::standin("ruff-format-standin"));
  // The stand-in drops the blanks at the ends of lines.
  std::map<std::string, std::string> expected = files;
  expected["py/pkg/mod.py"] = "x = 1\n\ndef f():\n    return x\n";

  const base::Json entry = preview("format", {"py"});
  EXPECT_EQ(entry["exit_code"], 1.0) << entry.dump();
  EXPECT_EQ(entry.value("stdout", "").rfind("--- " + path("py/pkg/mod.py") + "\n", 0), 0u) << entry.dump();
  EXPECT_EQ(entry.value("patch", "").rfind("diff --git a/py/pkg/mod.py b/py/pkg/mod.py\n", 0), 0u) << entry.dump();
  patchYields("format", {"py"}, expected);
}

// A diff that is not the one of the files the formatter was handed gives
// no patch, and says why.
TEST_F(previewPatchTest, ADiffOfOtherFilesOrCutShortGivesNoPatch) {
  write("py/pyproject.toml", "[project]\nname = \"p\"\n");
  write("py/mod.py", "x = 1\n");
  load();
  struct Case {
    std::string name;
    std::string diff;
    std::string error;
  } cases[] = {
      {"a file outside the workspace", "--- /etc/passwd\n+++ /etc/passwd\n@@ -1 +1 @@\n-a\n+b\n",
       "formatter names a file it was not given: /etc/passwd"},
      {"a file it was not handed", "--- other.py\n+++ other.py\n@@ -1 +1 @@\n-a\n+b\n",
       "formatter names a file it was not given: other.py"},
      {"a hunk cut short", "--- mod.py\n+++ mod.py\n@@ -1,2 +1,2 @@\n-x = 1\n",
       "formatter diff is malformed: line 3: the hunk ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string standin = data_ + "/ruff-diff-standin";
    writeScript(standin, "#!/bin/sh\nprintf '%s' '" + c.diff + "'\nexit 1\n");
    setDependencyPath("ruff", standin);
    const base::Json entry = preview("format", {"py"});
    EXPECT_EQ(entry["stdout"], c.diff);
    EXPECT_FALSE(entry.contains("patch")) << entry.dump();
    EXPECT_EQ(entry["patch_error"], c.error);
  }
}

// Only a preview has a patch; a run that writes has none to show.
TEST_F(previewPatchTest, ARunThatWritesHasNoPatch) {
  write("go.mod", goMod);
  writeAll(goFiles);
  load();
  const base::Json wrote = onlyEntry(call(
      "apply_code_action", base::Json::object({{"action", "format"}, {"targets", {"."}}, {"dry_run", false}})));
  EXPECT_FALSE(wrote.contains("patch")) << wrote.dump();
  EXPECT_FALSE(wrote.contains("patch_error")) << wrote.dump();
  // Nothing to format in the targets: an empty patch beside the error.
  write("notes/readme.txt", "text\n");
  const base::Json none = preview("format", {"notes"});
  EXPECT_EQ(none["patch"], "") << none.dump();
}

}  // namespace
}  // namespace qualitytest
