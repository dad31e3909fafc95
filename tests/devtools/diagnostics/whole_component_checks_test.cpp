// Format and syntax checks of whole components through run_diagnostics with
// the real gofmt and Python: a run that names no file (no targets, the root,
// a directory) checks the component's files below its targets, leaves out
// what is not the project's (testdata, vendored code, virtual environments,
// __pycache__, links out of it, FIFOs), cuts long file lists into several
// runs and writes nothing into the tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics_app_fixture.h"

namespace diagnosticstest {
namespace {

namespace fs = std::filesystem;

// The command lines of the job log, without the "[time] run " in front.
std::vector<std::string> loggedCommands(const base::Json& snapshot) {
  std::vector<std::string> commands;
  std::istringstream log(snapshot.value("log", ""));
  const std::string marker = "] run ";
  for (std::string line; std::getline(log, line);) {
    if (const auto at = line.find(marker); at != std::string::npos) commands.push_back(line.substr(at + marker.size()));
  }
  return commands;
}

std::vector<std::string> withWord(const std::vector<std::string>& commands, const std::string& word) {
  std::vector<std::string> kept;
  std::copy_if(commands.begin(), commands.end(), std::back_inserter(kept),
               [&](const std::string& command) { return command.find(word) != std::string::npos; });
  return kept;
}

// Every path below the root (links not followed), so that a run that wrote
// anything shows.
std::set<std::string> treeEntries(const std::string& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) entries.insert(entry.path().string());
  return entries;
}

// source|path of each finding.
std::vector<std::string> findings(const base::Json& result) {
  std::vector<std::string> shown;
  if (!result["diagnostics"].is_array()) return shown;
  for (const base::Json& d : result["diagnostics"]) shown.push_back(d.value("source", "") + "|" + d.value("path", ""));
  return shown;
}

class wholeComponentChecksTest : public diagnosticsAppTest {
 protected:
  void SetUp() override {
    diagnosticsAppTest::SetUp();
    outside_ = makeTempDir("devtools-diag-outside");
    ASSERT_FALSE(outside_.empty());
  }
  void TearDown() override {
    diagnosticsAppTest::TearDown();
    std::error_code ignored;
    fs::remove_all(outside_, ignored);
  }

  // A checker that reads a FIFO would wait on it: with this limit that
  // ends as a time-out (an infrastructure error) instead of a hung test.
  void loadWithShortLimit() { load(base::Json::object({{"command_timeout_seconds", 30}})); }

  std::string outside_;
};

// Formatted except for the tab-less body that starts at line 7.
constexpr const char* messyAtLine7 =
    "package deep\n\nimport \"fmt\"\n\n// Show prints.\nfunc Show() {\n  fmt.Println(\"x\")\n}\n";
constexpr const char* messy = "package x\nfunc  F( ) int { return 1 }\n";

TEST_F(wholeComponentChecksTest, AFormatRunWithoutFileTargetsFindsUnformattedGoFilesBelowItsTargets) {
  write("go.mod", "module example.com/whole\n\ngo 1.19\n");
  write("main.go", "package main\n\nfunc main() {}\n");
  write("internal/deep/show.go", messyAtLine7);
  write("internal/deep/fine.go", "package deep\n\n// V is one.\nvar V = 1\n");
  // Not the module's packages: left out, unformatted as they are.
  write("internal/deep/testdata/case.go", messy);
  write("vendor/example.com/dep/dep.go", messy);
  write("_attic/old.go", messy);
  write(".tools/gen.go", messy);
  write("internal/_draft.go", messy);
  writeTreeFile(outside_, "far.go", messy);
  fs::create_symlink(outside_ + "/far.go", path("internal/far.go"));
  ASSERT_EQ(::mkfifo(path("internal/pipe.go").c_str(), 0600), 0);
  loadWithShortLimit();

  struct Case {
    std::string name;
    base::Json targets;
    std::vector<std::string> listed;  // the files gofmt -l gets
  };
  const std::vector<Case> cases = {
      {"no targets",
       base::Json::array(),
       {path("main.go"), path("internal/deep/fine.go"), path("internal/deep/show.go")}},
      {"the root",
       base::Json::array({"."}),
       {path("main.go"), path("internal/deep/fine.go"), path("internal/deep/show.go")}},
      {"a directory", base::Json::array({"internal"}), {path("internal/deep/fine.go"), path("internal/deep/show.go")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Json snap = runDiagnostics(base::Json::object({{"checks", {"format"}}, {"targets", c.targets}}));
    ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
    const base::Json& result = snap["result"];
    EXPECT_FALSE(result.contains("infrastructure_errors")) << result["infrastructure_errors"];
    ASSERT_EQ(findings(result), std::vector<std::string>{"gofmt|internal/deep/show.go"}) << result.dump();
    EXPECT_EQ(result["diagnostics"][0]["code"], "format");
    EXPECT_EQ(result["diagnostics"][0]["range"]["start"]["line"], 7.0);

    // One listing of the package files in walk order, then a diff of the
    // file it named.
    const std::vector<std::string> commands = loggedCommands(snap);
    ASSERT_EQ(commands.size(), 2u) << snap["log"];
    std::string listing = " -l";
    for (const std::string& file : c.listed) listing += " " + file;
    EXPECT_TRUE(commands[0].ends_with(listing)) << commands[0];
    EXPECT_TRUE(commands[1].ends_with(" -d " + path("internal/deep/show.go"))) << commands[1];
    EXPECT_EQ(snap["message"], "Checked 1 of 1 components");
  }
}

TEST_F(wholeComponentChecksTest, ASyntaxRunWithoutFileTargetsCompilesThePythonPackageAndWritesNothing) {
  write("pyproject.toml", "[project]\nname = \"whole\"\n");
  write("app/__init__.py", "");
  write("app/core/__init__.py", "from .ok import value\n");
  write("app/core/ok.py", "value = 1\n");
  write("app/core/broken.py", "import os\n\ndef broken(:\n    pass\n");
  // Not the project's sources: virtual environments under any name, the
  // bytecode cache, a link out of the project and a FIFO.
  write(".venv/lib/python3.11/site-packages/dep.py", "def dep(:\n");
  write("env-3.11/pyvenv.cfg", "home = /usr/bin\n");
  write("env-3.11/lib/python3.11/site-packages/other.py", "def other(:\n");
  write("app/__pycache__/stale.py", "def stale(:\n");
  writeTreeFile(outside_, "far.py", "def far(:\n");
  fs::create_symlink(outside_ + "/far.py", path("app/far.py"));
  fs::create_symlink("../../env-3.11/lib/python3.11/site-packages/other.py", path("app/core/other.py"));
  ASSERT_EQ(::mkfifo(path("app/pipe.py").c_str(), 0600), 0);
  loadWithShortLimit();

  for (const base::Json& targets : {base::Json::array(), base::Json::array({"app"})}) {
    SCOPED_TRACE(targets.dump());
    const std::set<std::string> before = treeEntries(root_);
    base::Json snap = runDiagnostics(base::Json::object({{"checks", {"syntax"}}, {"targets", targets}}));
    ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
    const base::Json& result = snap["result"];
    EXPECT_FALSE(result.contains("infrastructure_errors")) << result["infrastructure_errors"];
    ASSERT_EQ(findings(result), std::vector<std::string>{"python|app/core/broken.py"}) << result.dump();
    EXPECT_EQ(result["diagnostics"][0]["range"]["start"]["line"], 3.0);
    EXPECT_EQ(result["diagnostics"][0]["message"], "SyntaxError: invalid syntax");
    EXPECT_EQ(result["diagnostics"][0]["severity"], "error");
    EXPECT_EQ(withWord(loggedCommands(snap), " -c ").size(), 1u) << snap["log"];
    EXPECT_EQ(treeEntries(root_), before);
  }
}

// File lists longer than one argument list are cut into several runs, and
// every one of them is read.
TEST_F(wholeComponentChecksTest, LongFileListsAreCheckedInSeveralRuns) {
  write("go/go.mod", "module example.com/many\n\ngo 1.19\n");
  write("py/pyproject.toml", "[project]\nname = \"many\"\n");
  // 1100 files of each kind with paths of about 150 bytes: more than one
  // argument list holds.
  const std::string longName(110, 'n');
  constexpr int count = 1100;
  for (int i = 0; i < count; ++i) {
    const std::string stem = "pkg/" + longName + std::to_string(10000 + i);
    const bool bad = i == 0 || i == count - 1;
    write("go/" + stem + ".go", bad ? "package pkg\nvar  v" + std::to_string(i) + " = 1\n" : "package pkg\n");
    write("py/" + stem + ".py", bad ? "def f(:\n" : "x = 1\n");
  }
  load();
  // The syntax check also runs go test on the Go package: it compiles.
  base::Json snap =
      runDiagnostics(base::Json::object({{"checks", {"format", "syntax"}}, {"targets", {"go/pkg", "py/pkg"}}}));
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  const base::Json& result = snap["result"];
  EXPECT_FALSE(result.contains("infrastructure_errors")) << result["infrastructure_errors"];
  const std::string first = longName + "10000";
  const std::string last = longName + std::to_string(10000 + count - 1);
  EXPECT_EQ(findings(result),
            (std::vector<std::string>{"gofmt|go/pkg/" + first + ".go", "gofmt|go/pkg/" + last + ".go",
                                      "python|py/pkg/" + first + ".py", "python|py/pkg/" + last + ".py"}))
      << result.dump();
  const std::vector<std::string> commands = loggedCommands(snap);
  EXPECT_EQ(withWord(commands, " -l ").size(), 2u);
  EXPECT_EQ(withWord(commands, " -c ").size(), 2u);
}

// A file gofmt cannot parse fails the listing: the run says so, and still
// reports the unformatted file the listing named.
TEST_F(wholeComponentChecksTest, AGoFileThatDoesNotParseIsAnInfrastructureErrorBesideTheFindings) {
  write("go.mod", "module example.com/whole\n\ngo 1.19\n");
  write("a/messy.go", messy);
  write("b/broken.go", "package b\n\nfunc {\n");
  load();
  base::Json snap = runDiagnostics(base::Json::object({{"checks", {"format"}}}));
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  const base::Json& result = snap["result"];
  EXPECT_EQ(findings(result), std::vector<std::string>{"gofmt|a/messy.go"}) << result.dump();
  ASSERT_TRUE(result["infrastructure_errors"].is_array()) << result.dump();
  const std::string error = result["infrastructure_errors"][0];
  EXPECT_TRUE(error.starts_with("go: command failed with exit code 2: " + path("b/broken.go") + ":3:6: ")) << error;
}

}  // namespace
}  // namespace diagnosticstest
