// apply_code_action over directories that hold symbolic links, with each
// formatter there is here (gofmt, goimports, the pinned Prettier, and
// Ruff's stand-in, which walks directories through links as gofmt does
// for file links): nothing outside the workspace is shown or written,
// ignored directories stay as they are, the files inside are formatted
// once each, a directory without files to format says so, and a tree
// whose file list exceeds the system's argument limit is formatted whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "quality_app_fixture.h"

namespace qualitytest {
namespace {

namespace fs = std::filesystem;

// One formatter: the component it formats and the file layout it fixes.
struct formatterCase {
  std::string dir;  // the component's root below the workspace root
  std::string action;
  std::string language;
  std::string extension;
  std::function<std::string(const std::string& name)> messy;  // `name` is the file's own word
  std::function<std::string(const std::string& name)> formatted;
  // What a dry run shows each time it is given the file with the word
  // `name` at `relative` (to the component root).
  std::function<std::string(const std::string& name, const std::string& relative)> shown;
};

std::string goMessy(const std::string& name) { return "package pkg\n\nfunc  " + name + "() {}\n"; }
std::string goFormatted(const std::string& name) { return "package pkg\n\nfunc " + name + "() {}\n"; }
std::string goShown(const std::string& name, const std::string&) { return "-func  " + name + "() {}"; }

const std::vector<formatterCase>& formatterCases() {
  static const std::vector<formatterCase> cases = {
      {"gofmt", "format", "go", ".go", goMessy, goFormatted, goShown},
      {"goimports", "organize_imports", "go", ".go", goMessy, goFormatted, goShown},
      {"ruff", "format", "python", ".py", [](const std::string& name) { return name + " = 1   \n"; },
       [](const std::string& name) { return name + " = 1\n"; },
       [](const std::string& name, const std::string&) { return "-" + name + " = 1   \n"; }},
      // Prettier shows no content, only the names of the files it checked.
      {"prettier", "format", "javascript", ".js", [](const std::string& name) { return "const  " + name + "=1\n"; },
       [](const std::string& name) { return "const " + name + " = 1;\n"; },
       [](const std::string&, const std::string& relative) { return "[warn] " + relative + "\n"; }},
  };
  return cases;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string readFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class formatLinksTest : public qualityAppTest {
 protected:
  void SetUp() override {
    qualityAppTest::SetUp();
    outside_ = diagnosticstest::makeTempDir("devtools-format-outside");
    ASSERT_FALSE(outside_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(outside_, ignored);
    qualityAppTest::TearDown();
  }

  // The components of every case, each in its own directory, with Ruff's
  // stand-in recorded for the Python one.
  void loadComponents() {
    const fs::path modules = fs::path(DEVTOOLS_NODE_TOOLS_DIR) / "node_modules";
    ASSERT_TRUE(fs::exists(modules / ".bin" / "prettier"))
        << "the pinned Prettier is missing: run scripts/node-tools.sh " << DEVTOOLS_NODE_TOOLS_DIR;
    for (const formatterCase& c : formatterCases()) {
      if (c.language == "go") write(c.dir + "/go.mod", goMod);
      if (c.language == "python") write(c.dir + "/pyproject.toml", "[project]\nname = \"p\"\n");
      if (c.language == "javascript") {
        write(c.dir + "/package.json", R"({"name": "web", "private": true, "devDependencies": {"prettier": "3.10.3"}})");
        fs::create_directory_symlink(modules, path(c.dir + "/node_modules"));
      }
    }
    load();
    setDependencyPath("ruff", diagnosticstest::standin("ruff-format-standin"));
  }

  void link(const std::string& to, const std::string& relative) { fs::create_symlink(to, path(relative)); }

  // The data of a call that must succeed, with its one result entry.
  base::Json formatOnce(const formatterCase& c, const std::string& target, bool dryRun) {
    base::Json data = call("apply_code_action", base::Json::object({{"action", c.action},
                                                                    {"targets", {target}},
                                                                    {"dry_run", dryRun}}));
    if (!data["results"].is_array() || data["results"].size() != 1) {
      ADD_FAILURE() << "expected one result entry: " << data.dump();
      return base::Json::object();
    }
    const base::Json& entry = data["results"][0];
    EXPECT_EQ(entry["component_id"], componentID(c.dir));
    EXPECT_EQ(entry["language"], c.language);
    EXPECT_EQ(entry["dry_run"], dryRun);
    return entry;
  }

  // Both output streams; the error repeats standard error. Prettier
  // colours its warnings when the environment forces colour (FORCE_COLOR,
  // as some CI runners set); the words are what is checked.
  static std::string outputShown(const base::Json& entry) {
    static const std::regex escape("\x1b\\[[0-9;]*m");
    return std::regex_replace(entry.value("stdout", "") + entry.value("stderr", ""), escape, "");
  }

  std::string outside_;
};

// Below `pkg` of each component: a messy file, a second name for it, a link
// to a file of another directory of the workspace, links to a file and a
// directory outside the workspace, a link to the component root (a loop
// for a walk that follows it), a link to itself and a vendored directory.
// Formatting `pkg` or the whole component shows and writes only what lies
// inside, each file once.
TEST_F(formatLinksTest, DirectoryTargetsNeverReachOutsideTheWorkspaceThroughLinks) {
  loadComponents();
  for (const formatterCase& c : formatterCases()) {
    const std::string ext = c.extension;
    fs::create_directories(outside_ + "/" + c.dir + "/away");
    const std::string evil = outside_ + "/" + c.dir + "/evil" + ext;
    const std::string faraway = outside_ + "/" + c.dir + "/away/faraway" + ext;
    write(c.dir + "/pkg/inside" + ext, "");
    write(c.dir + "/lib/shared" + ext, "");
    link("inside" + ext, c.dir + "/pkg/same" + ext);
    link("../lib/shared" + ext, c.dir + "/pkg/shared" + ext);
    link(evil, c.dir + "/pkg/evil" + ext);
    link(outside_ + "/" + c.dir + "/away", c.dir + "/pkg/away");
    link("..", c.dir + "/pkg/cycle");
    link("self" + ext, c.dir + "/pkg/self" + ext);
    link(evil, c.dir + "/top" + ext);

    for (const std::string& target : {c.dir + "/pkg", c.dir}) {
      SCOPED_TRACE(c.dir + ": " + target);
      std::ofstream(evil, std::ios::trunc) << c.messy("Outside");
      std::ofstream(faraway, std::ios::trunc) << c.messy("Faraway");
      write(c.dir + "/pkg/inside" + ext, c.messy("Inside"));
      write(c.dir + "/lib/shared" + ext, c.messy("Shared"));
      write(c.dir + "/pkg/vendor/dep" + ext, c.messy("Vendored"));

      const base::Json preview = formatOnce(c, target, true);
      const std::string shown = outputShown(preview);
      for (const char* word : {"Outside", "Faraway", "Vendored"}) {
        EXPECT_EQ((shown + preview.value("error", "")).find(word), std::string::npos) << word << " in " << shown;
      }
      EXPECT_EQ(occurrences(shown, c.shown("Inside", "pkg/inside" + ext)), 1u) << shown;
      EXPECT_EQ(occurrences(shown, c.shown("Shared", "lib/shared" + ext)), 1u) << shown;
      EXPECT_EQ(read(c.dir + "/pkg/inside" + ext), c.messy("Inside"));
      EXPECT_EQ(readFile(evil), c.messy("Outside"));

      const base::Json applied = formatOnce(c, target, false);
      EXPECT_EQ(applied["exit_code"], 0.0) << applied.dump();
      EXPECT_FALSE(applied.contains("error")) << applied.dump();
      EXPECT_EQ(readFile(evil), c.messy("Outside"));
      EXPECT_EQ(readFile(faraway), c.messy("Faraway"));
      EXPECT_EQ(read(c.dir + "/pkg/vendor/dep" + ext), c.messy("Vendored"));
      EXPECT_EQ(read(c.dir + "/pkg/inside" + ext), c.formatted("Inside"));
      EXPECT_EQ(read(c.dir + "/lib/shared" + ext), c.formatted("Shared"));
      // The links are still links: the files behind them were written.
      EXPECT_TRUE(fs::is_symlink(path(c.dir + "/pkg/same" + ext)));
      EXPECT_TRUE(fs::is_symlink(path(c.dir + "/pkg/shared" + ext)));
    }
  }
}

// A directory whose only file of the formatter's kind is a link out of the
// workspace has nothing to format: the entry says so instead of running the
// formatter on nothing (or on what its own walk finds).
TEST_F(formatLinksTest, ADirectoryWithoutFilesToFormatSaysSo) {
  loadComponents();
  for (const formatterCase& c : formatterCases()) {
    SCOPED_TRACE(c.dir);
    const std::string evil = outside_ + "/" + c.dir + "-evil" + c.extension;
    std::ofstream(evil) << c.messy("Outside");
    write(c.dir + "/empty/notes.txt", "not code\n");
    link(evil, c.dir + "/empty/evil" + c.extension);
    for (const bool dryRun : {true, false}) {
      const base::Json entry = formatOnce(c, c.dir + "/empty", dryRun);
      EXPECT_EQ(entry["error"], "nothing to format: no " + c.language + " files in " + c.dir + "/empty")
          << entry.dump();
      EXPECT_EQ(entry["exit_code"], 0.0);
      EXPECT_EQ(entry["stdout"], "");
      EXPECT_EQ(entry["stderr"], "");
      EXPECT_EQ(readFile(evil), c.messy("Outside"));
    }
  }
}

// More files than one argument list can carry: every file is formatted,
// the first and the last alike, and the dry run shows both. A file that
// does not parse fails its run, and the entry, but not the runs after it.
TEST_F(formatLinksTest, ATreeBeyondTheArgumentLimitIsFormattedWhole) {
  write("big/go.mod", goMod);
  load();
  const std::string prefix = "pkg/" + std::string(200, 'f');
  const long argMax = ::sysconf(_SC_ARG_MAX);
  ASSERT_GT(argMax, 0);
  const std::size_t perFile = path("big/" + prefix + "00000.go").size();
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(argMax) / perFile + 500, 40000);
  auto name = [&](std::size_t i) {
    std::string digits = std::to_string(i);
    return "big/" + prefix + std::string(5 - digits.size(), '0') + digits + ".go";
  };
  for (std::size_t i = 0; i < count; ++i) write(name(i), goFormatted("Tidy"));
  write(name(0), goMessy("First"));
  const std::string broken = "package pkg\n\nfunc {\n";
  write(name(1), broken);
  write(name(count - 1), goMessy("Last"));

  const formatterCase big{"big", "format", "go", ".go", goMessy, goFormatted, goShown};
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "applied");
    const base::Json entry = formatOnce(big, "big", dryRun);
    EXPECT_EQ(entry["exit_code"], 2.0) << entry.value("stderr", "");
    EXPECT_EQ(entry.value("error", "").rfind("command failed with exit code 2: " + path(name(1)) + ":3:6: ", 0), 0u)
        << entry.value("error", "");
    const std::string shown = outputShown(entry);
    EXPECT_EQ(occurrences(shown, goShown("First", "")), dryRun ? 1u : 0u);
    EXPECT_EQ(occurrences(shown, goShown("Last", "")), dryRun ? 1u : 0u);
    EXPECT_EQ(read(name(0)), dryRun ? goMessy("First") : goFormatted("First"));
    EXPECT_EQ(read(name(count - 1)), dryRun ? goMessy("Last") : goFormatted("Last"));
  }
  EXPECT_EQ(read(name(1)), broken);
  EXPECT_EQ(read(name(count / 2)), goFormatted("Tidy"));
}

}  // namespace
}  // namespace qualitytest
