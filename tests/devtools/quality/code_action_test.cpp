// apply_code_action with the real formatters: gofmt and goimports from the
// Go toolchain, the pinned project-local Prettier, a recording stand-in for
// ruff (not installable here); bad targets, a missing workspace and a
// missing Go formatter.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "devtools/core/child_process.h"
#include "quality_app_fixture.h"

namespace qualitytest {
namespace {

// Badly laid out, with an import that nothing uses.
constexpr const char* messyGo =
    "package fix\n\nimport (\n\t\"fmt\"\n\t\"strings\"\n)\n\n"
    "func  Upper(s string) string {\nreturn strings.ToUpper(s) }\n";

// Prettier colours its warnings when the environment forces colour
// (FORCE_COLOR, as some CI runners set); the words are what is checked.
std::string withoutColour(const base::Json& text) {
  static const std::regex escape("\x1b\\[[0-9;]*m");
  return std::regex_replace(text.is_string() ? text.get<std::string>() : text.dump(), escape, "");
}

TEST_F(qualityAppTest, GoFormattersPreviewByDefaultAndRewriteWhenAsked) {
  struct Case {
    std::string action;
    std::string diffHeader;  // how the formatter's diff starts; %s is the file
    std::string hunk;        // the diff from its first "@@" on
    std::string formatted;
  };
  const std::vector<Case> cases = {
      // gofmt lays the code out but keeps the unused import.
      {"format", "diff %s.orig %s\n--- %s.orig\n+++ %s\n",
       "@@ -5,5 +5,6 @@\n \t\"strings\"\n )\n \n-func  Upper(s string) string {\n-return strings.ToUpper(s) }\n"
       "+func Upper(s string) string {\n+\treturn strings.ToUpper(s)\n+}\n",
       "package fix\n\nimport (\n\t\"fmt\"\n\t\"strings\"\n)\n\nfunc Upper(s string) string {\n\treturn "
       "strings.ToUpper(s)\n}\n"},
      // goimports also drops the import; its diff is made with -u and its
      // "---" and "+++" lines carry time stamps.
      {"organize_imports", "diff -u %s.orig %s\n",
       "@@ -1,9 +1,9 @@\n package fix\n \n import (\n-\t\"fmt\"\n \t\"strings\"\n )\n \n"
       "-func  Upper(s string) string {\n-return strings.ToUpper(s) }\n+func Upper(s string) string {\n"
       "+\treturn strings.ToUpper(s)\n+}\n",
       "package fix\n\nimport (\n\t\"strings\"\n)\n\nfunc Upper(s string) string {\n\treturn strings.ToUpper(s)\n}\n"},
  };
  write("go.mod", goMod);
  load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    write("fix.go", messyGo);
    const std::string file = path("fix.go");

    base::Json preview = call("apply_code_action", base::Json::object({{"action", c.action}, {"targets", {"fix.go"}}}));
    EXPECT_EQ(preview["action"], c.action);
    EXPECT_EQ(preview["dry_run"], true);
    const base::Json& shown = onlyEntry(preview);
    EXPECT_EQ(shown["component_id"], componentID(""));
    EXPECT_EQ(shown["language"], "go");
    EXPECT_EQ(shown["dry_run"], true);
    EXPECT_EQ(shown["exit_code"], 0.0);
    EXPECT_EQ(shown["stderr"], "");
    EXPECT_FALSE(shown.contains("error")) << shown.dump();
    const std::string diff = shown.value("stdout", "");
    std::string header = c.diffHeader;
    for (auto at = header.find("%s"); at != std::string::npos; at = header.find("%s", at + file.size())) {
      header.replace(at, 2, file);
    }
    EXPECT_EQ(diff.substr(0, header.size()), header) << diff;
    const auto hunk = diff.find("@@");
    ASSERT_NE(hunk, std::string::npos) << diff;
    EXPECT_EQ(diff.substr(hunk), c.hunk);
    EXPECT_EQ(read("fix.go"), messyGo);

    base::Json applied = call("apply_code_action",
                              base::Json::object({{"action", c.action}, {"targets", {"fix.go"}}, {"dry_run", false}}));
    EXPECT_EQ(applied["dry_run"], false);
    const base::Json& written = onlyEntry(applied);
    EXPECT_EQ(written["dry_run"], false);
    EXPECT_EQ(written["exit_code"], 0.0);
    EXPECT_EQ(written["stdout"], "");
    EXPECT_FALSE(written.contains("error")) << written.dump();
    EXPECT_EQ(read("fix.go"), c.formatted);
  }
}

TEST_F(qualityAppTest, BadTargetsFailBeforeAnythingRuns) {
  write("go.mod", goMod);
  write("fix.go", messyGo);
  load();
  const std::string none = "targets must contain at least one workspace path";
  struct Case {
    std::string name;
    base::Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no targets", base::Json::object({{"action", "format"}, {"dry_run", false}}), none},
      {"an empty list", base::Json::object({{"action", "format"}, {"targets", base::Json::array()}}), none},
      {"a text instead of a list", base::Json::object({{"action", "format"}, {"targets", "fix.go"}}), none},
      // Elements are read as trimmed texts, blank ones left out.
      {"a list of blank texts", base::Json::object({{"action", "format"}, {"targets", {"", "  "}}}), none},
      {"a path outside the workspace beside a good one",
       base::Json::object({{"action", "format"}, {"targets", {"fix.go", "/tmp/outside.txt"}}, {"dry_run", false}}),
       "target is outside workspace: /tmp/outside.txt"},
      {"a relative path leaving the workspace",
       base::Json::object({{"action", "format"}, {"targets", {"../elsewhere.go"}}}),
       "target is outside workspace: " + std::filesystem::path(root_).parent_path().string() + "/elsewhere.go"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure("apply_code_action", c.args), c.error);
    EXPECT_EQ(read("fix.go"), messyGo);
  }
}

TEST_F(qualityAppTest, WithoutAnOpenWorkspaceBothToolsFail) {
  app_ = diagnosticstest::newHarness();
  offerMore(*app_);
  ASSERT_FALSE(app_->OnLoad(base::background(), base::Json::object({{"data_dir", data_}})));
  const std::string closed = "no workspace is open; call open_workspace with the project root";
  EXPECT_EQ(failure("apply_code_action", base::Json::object({{"action", "format"}, {"targets", {"a.go"}}})), closed);
  // The workspace is looked at before the targets.
  EXPECT_EQ(failure("apply_code_action", base::Json::object({{"action", "format"}})), closed);
  EXPECT_EQ(failure("run_quality_scan", base::Json::object()), closed);
  auto jobs = app_->currentJobManager();
  ASSERT_TRUE(jobs.ok());
  EXPECT_TRUE((*jobs)->snapshots("", 10).empty());
}

TEST_F(qualityAppTest, ComponentsWithoutAFormatterAreLeftOut) {
  write("py/pyproject.toml", "[project]\nname = \"p\"\n");
  write("py/app.py", "x=1\n");
  write("rs/Cargo.toml", "[package]\nname = \"r\"\nversion = \"0.1.0\"\n");
  write("rs/src/main.rs", "fn main(){}\n");
  write("gomod/go.mod", goMod);
  load();
  const std::string py = componentID("py");
  const std::string gomod = componentID("gomod");
  ASSERT_FALSE(py.empty());
  ASSERT_FALSE(gomod.empty());
  ASSERT_FALSE(componentID("rs").empty());

  // A recorded ruff that is not there: Python has no formatter, and Rust
  // never has one here.
  setDependencyPath("ruff", data_ + "/missing/ruff");
  base::Json nothing = call("apply_code_action", base::Json::object({{"action", "format"},
                                                                     {"targets", {"py/app.py", "rs/src/main.rs"}}}));
  EXPECT_TRUE(nothing["results"].is_null()) << nothing.dump();
  EXPECT_EQ(nothing["action"], "format");
  EXPECT_EQ(nothing["dry_run"], true);

  // With ruff found, the Python component runs it with its own targets; the
  // components come in workspace order, not the targets', and gofmt
  // failing on a missing file does not stop the ones after it.
  const std::string ruff = data_ + "/ruff-recording-standin";
  writeScript(ruff, "#!/bin/sh\nprintf '%s\\n' \"$@\"\n");
  setDependencyPath("ruff", ruff);
  const std::string missingGo = path("gomod/missing.go");
  struct Case {
    bool dryRun;
    std::string ruffArguments;
  };
  // Ruff is handed files, so it is told to keep its own exclusions for them.
  const std::vector<Case> cases = {
      {true, "format\n--check\n--diff\n--force-exclude\n" + path("py/app.py") + "\n"},
      {false, "format\n--force-exclude\n" + path("py/app.py") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dryRun ? "dry run" : "applied");
    base::Json data = call("apply_code_action",
                           base::Json::object({{"action", "format"},
                                               {"targets", {"py/app.py", "rs/src/main.rs", "gomod/missing.go"}},
                                               {"dry_run", c.dryRun}}));
    ASSERT_TRUE(data["results"].is_array()) << data.dump();
    ASSERT_EQ(data["results"].size(), 2u) << data.dump();
    const base::Json& go = data["results"][0];
    EXPECT_EQ(go["component_id"], gomod);
    EXPECT_EQ(go["language"], "go");
    EXPECT_EQ(go["exit_code"], 2.0);
    EXPECT_EQ(go["stderr"], "stat " + missingGo + ": no such file or directory\n");
    EXPECT_EQ(go["error"], "command failed with exit code 2: stat " + missingGo + ": no such file or directory");
    const base::Json& python = data["results"][1];
    EXPECT_EQ(python["component_id"], py);
    EXPECT_EQ(python["language"], "python");
    EXPECT_EQ(python["dry_run"], c.dryRun);
    EXPECT_EQ(python["stdout"], c.ruffArguments);
    EXPECT_EQ(python["exit_code"], 0.0);
    EXPECT_FALSE(python.contains("error")) << python.dump();
  }
}

// A target inside the workspace that no component holds is formatted by no
// one: unlike a diagnostic run, the action never falls back to every
// component.
TEST_F(qualityAppTest, TargetsInNoComponentFormatNothing) {
  write("gomod/go.mod", goMod);
  write("gomod/fix.go", messyGo);
  write("loose/messy.go", messyGo);
  load();
  const std::string gomod = componentID("gomod");
  ASSERT_FALSE(gomod.empty());
  ASSERT_TRUE(componentID("").empty()) << "the workspace root must not be a component";
  ASSERT_TRUE(componentID("loose").empty());

  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "applied");
    base::Json nothing = call("apply_code_action", base::Json::object({{"action", "format"},
                                                                       {"targets", {"loose/messy.go", "loose"}},
                                                                       {"dry_run", dryRun}}));
    EXPECT_EQ(nothing["action"], "format");
    EXPECT_EQ(nothing["dry_run"], dryRun);
    EXPECT_TRUE(nothing["results"].is_null()) << nothing.dump();
    EXPECT_EQ(read("loose/messy.go"), messyGo);
    EXPECT_EQ(read("gomod/fix.go"), messyGo);
  }

  // Beside a target in a component, only that component's target is
  // formatted.
  base::Json one = call("apply_code_action",
                        base::Json::object({{"action", "format"},
                                            {"targets", {"loose/messy.go", "gomod/fix.go"}},
                                            {"dry_run", false}}));
  const base::Json& entry = onlyEntry(one);
  EXPECT_EQ(entry["component_id"], gomod);
  EXPECT_EQ(entry["exit_code"], 0.0);
  EXPECT_FALSE(entry.contains("error")) << entry.dump();
  EXPECT_NE(read("gomod/fix.go"), messyGo);
  EXPECT_EQ(read("loose/messy.go"), messyGo);
}

TEST_F(qualityAppTest, AGoFormatterThatCannotBeFoundFailsTheAction) {
  write("go.mod", goMod);
  write("fix.go", messyGo);
  load();
  // go is recorded in a directory without gofmt, and the search path holds
  // only that directory: neither gofmt beside go nor goimports is found.
  auto go = devtools::lookPath("go");
  ASSERT_TRUE(go.ok()) << go.error().text();
  const std::string bin = data_ + "/go-only";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(*go, bin + "/go");
  setDependencyPath("go", bin + "/go");
  onlySearch(bin);
  for (const std::string action : {"format", "organize_imports"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(failure("apply_code_action",
                      base::Json::object({{"action", action}, {"targets", {"fix.go"}}, {"dry_run", false}})),
              "formatter is unavailable for go");
    EXPECT_EQ(read("fix.go"), messyGo);
  }
}

TEST_F(qualityAppTest, PrettierChecksByDefaultAndWritesWhenAsked) {
  ASSERT_NE(prettierProject(), "");
  const std::string ugly = "const  a = {b:1,c:\"x\"}\nfunction f( x ){return x+1}\n";
  write("app.js", ugly);
  load();

  base::Json checked = call("apply_code_action", base::Json::object({{"action", "format"}, {"targets", {"app.js"}}}));
  const base::Json& check = onlyEntry(checked);
  EXPECT_EQ(check["component_id"], componentID(""));
  EXPECT_EQ(check["language"], "javascript");
  EXPECT_EQ(check["dry_run"], true);
  // Prettier names the file relative to the component, where it runs.
  const std::string warning =
      "[warn] app.js\n[warn] Code style issues found in the above file. Run Prettier with --write to fix.";
  EXPECT_EQ(check["stdout"], "Checking formatting...\n");
  EXPECT_EQ(withoutColour(check["stderr"]), warning + "\n");
  EXPECT_EQ(check["exit_code"], 1.0);
  EXPECT_EQ(withoutColour(check["error"]), "command failed with exit code 1: " + warning);
  EXPECT_EQ(read("app.js"), ugly);

  base::Json wrote = call("apply_code_action",
                          base::Json::object({{"action", "format"}, {"targets", {"app.js"}}, {"dry_run", false}}));
  const base::Json& written = onlyEntry(wrote);
  EXPECT_EQ(written["dry_run"], false);
  EXPECT_EQ(written["exit_code"], 0.0);
  EXPECT_FALSE(written.contains("error")) << written.dump();
  EXPECT_EQ(written.value("stdout", "").rfind("app.js ", 0), 0u) << written.dump();
  EXPECT_EQ(read("app.js"), "const a = { b: 1, c: \"x\" };\nfunction f(x) {\n  return x + 1;\n}\n");
}

}  // namespace
}  // namespace qualitytest
