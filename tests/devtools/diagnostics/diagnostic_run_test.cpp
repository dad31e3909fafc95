// run_diagnostics end to end inside the application: real Go and Python
// checkers, stand-ins for the ones this machine cannot have (named as such),
// which checkers run for which targets, infrastructure errors, supersession,
// cancellation and the history counts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "diagnostics_app_fixture.h"

namespace diagnosticstest {
namespace {

using devtools::developerStore;

constexpr const char* goMod = "module example.com/fix\n\ngo 1.19\n";

// The command lines the job log shows ("run <program> <args>"), in order.
std::vector<std::string> commandLines(const base::Json& snapshot) {
  std::vector<std::string> lines;
  const std::string log = snapshot.value("log", "");
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    const auto at = line.find("] run ");
    if (at != std::string::npos) lines.push_back(line.substr(at + 6));
    start = end + 1;
  }
  return lines;
}

bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

const base::Json* findDiagnostic(const base::Json& result, const std::string& source, const std::string& path) {
  const base::Json& list = result["diagnostics"];
  if (!list.is_array()) return nullptr;
  for (const auto& d : list) {
    if (d.value("source", "") == source && d.value("path", "") == path) return &d;
  }
  return nullptr;
}

TEST_F(diagnosticsAppTest, TargetedGoFileRunsGofmtAndItsOwnPackageOnly) {
  write("go.mod", goMod);
  write("messy/messy.go", "package messy\nfunc  F( ) int { return 1 }\n");
  write("clean/clean.go", "package clean\n\nfunc C() int { return 2 }\n");
  load();
  base::Json snap = runDiagnostics(base::Json::object({{"targets", {"messy/messy.go"}}}));
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  const auto commands = commandLines(snap);
  ASSERT_EQ(commands.size(), 2u) << snap["log"];
  EXPECT_NE(commands[0].find("gofmt -d " + path("messy/messy.go")), std::string::npos);
  EXPECT_NE(commands[1].find("go test -json ./messy"), std::string::npos);
  EXPECT_FALSE(anyContains(commands, " vet"));

  const base::Json& result = snap["result"];
  EXPECT_EQ(result["targets"], base::Json::array({"messy/messy.go"}));
  EXPECT_EQ(result["checks"], base::Json::array({"format", "syntax", "type", "lint"}));
  const base::Json* gofmt = findDiagnostic(result, "gofmt", "messy/messy.go");
  ASSERT_NE(gofmt, nullptr) << result.dump();
  EXPECT_EQ((*gofmt)["severity"], "warning");
  EXPECT_EQ((*gofmt)["code"], "format");
  EXPECT_EQ((*gofmt)["message"], "File is not gofmt-formatted");
  // At the first line gofmt would change: the declaration on line 2.
  EXPECT_EQ((*gofmt)["range"], base::Json::parse(R"({"start":{"line":2,"column":1},"end":{"line":2,"column":1}})"));
  EXPECT_EQ((*gofmt)["absolute_path"], path("messy/messy.go"));
  EXPECT_EQ(result["summary"], base::Json::parse(R"({"errors":0,"warnings":1,"info":0,"total":1})"));
  EXPECT_EQ(result["new_count"], 1.0);
  EXPECT_EQ(result["schema_version"], "devtools.v1");
  EXPECT_FALSE(result.contains("infrastructure_errors"));
}

TEST_F(diagnosticsAppTest, WholeGoModuleReportsBuildErrorsAndFailingTests) {
  write("go.mod", goMod);
  write("ok/ok.go", "package ok\n\nfunc Add(a, b int) int { return a + b }\n");
  write("ok/ok_test.go",
        "package ok\n\nimport \"testing\"\n\nfunc TestAdd(t *testing.T) {\n\tif got := Add(1, 2); got != 4 {\n"
        "\t\tt.Errorf(\"Add(1, 2) = %d, want 4\", got)\n\t}\n}\n");
  write("broken/broken.go", "package broken\n\nfunc G() int { return \"x\" }\n");
  load();
  base::Json snap = runDiagnostics();
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  const auto commands = commandLines(snap);
  EXPECT_TRUE(anyContains(commands, "go test -json ./..."));
  EXPECT_TRUE(anyContains(commands, "go vet ./..."));
  // The module's files are listed, and every one of them is formatted.
  EXPECT_TRUE(anyContains(commands, "gofmt -l " + path("broken/broken.go") + " " + path("ok/ok.go")));
  EXPECT_FALSE(anyContains(commands, "gofmt -d"));

  const base::Json& result = snap["result"];
  const base::Json* build = findDiagnostic(result, "go-test", "broken/broken.go");
  ASSERT_NE(build, nullptr) << result.dump();
  EXPECT_EQ((*build)["severity"], "error");
  EXPECT_FALSE(build->contains("code"));
  EXPECT_EQ((*build)["range"]["start"], base::Json::parse(R"({"line":3,"column":23})"));
  EXPECT_EQ((*build)["range"]["end"], base::Json::parse(R"({"line":3,"column":24})"));
  EXPECT_EQ((*build)["message"].get<std::string>().rfind("cannot use \"x\"", 0), 0u);
  // go test prints the test file's name within its package's directory.
  const base::Json* failing = findDiagnostic(result, "go-test", "ok/ok_test.go");
  ASSERT_NE(failing, nullptr) << result.dump();
  EXPECT_EQ((*failing)["message"], "Add(1, 2) = 3, want 4");
  EXPECT_EQ((*failing)["range"]["start"]["line"], 7.0);
  // go vet stops at the build error with nothing this parser reads: an
  // infrastructure error, so go vet records nothing, while what go test
  // found is recorded.
  ASSERT_TRUE(result["infrastructure_errors"].is_array()) << result.dump();
  EXPECT_EQ(result["infrastructure_errors"][0].get<std::string>().rfind("go: command failed with exit code 2: # example.com/fix/broken", 0), 0u)
      << result["infrastructure_errors"];
  EXPECT_EQ(result["new_count"], 2.0);
  auto open = openDiagnosticRecords(**app_->currentStore(), app_->workspaceID());
  ASSERT_TRUE(open.ok());
  std::set<std::string> recorded;
  for (const auto& row : *open) recorded.insert(row.Source + " " + row.Path);
  EXPECT_EQ(recorded, (std::set<std::string>{"go-test broken/broken.go", "go-test ok/ok_test.go"}));
}

TEST_F(diagnosticsAppTest, FailingGoTestsPointAtTheFileInTheirOwnPackage) {
  write("go.mod", goMod);
  write("root_test.go",
        "package fix\n\nimport \"testing\"\n\nfunc TestRoot(t *testing.T) {\n\tt.Error(\"root broke\")\n}\n");
  // A passing file of the same name at the root must not take the finding.
  write("file_test.go", "package fix\n\nimport \"testing\"\n\nfunc TestFine(t *testing.T) {}\n");
  write("pkg2/file_test.go",
        "package pkg2\n\nimport \"testing\"\n\nfunc TestFile(t *testing.T) {\n\tt.Run(\"sub\", func(t *testing.T) {\n"
        "\t\tt.Errorf(\"want %d, got %d\", 1, 2)\n\t})\n}\n");
  load();
  base::Json snap = runDiagnostics(base::Json::object({{"checks", {"test"}}}));
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();

  const base::Json& result = snap["result"];
  const struct {
    std::string path;
    std::string message;
    double line;
  } wanted[] = {{"root_test.go", "root broke", 6}, {"pkg2/file_test.go", "want 1, got 2", 7}};
  for (const auto& want : wanted) {
    const base::Json* found = findDiagnostic(result, "go-test", want.path);
    ASSERT_NE(found, nullptr) << want.path << ": " << result.dump();
    EXPECT_EQ((*found)["message"], want.message);
    EXPECT_EQ((*found)["range"]["start"]["line"], want.line);
    EXPECT_EQ((*found)["absolute_path"], path(want.path));
  }
  EXPECT_EQ(findDiagnostic(result, "go-test", "file_test.go"), nullptr) << result.dump();
  EXPECT_EQ(result["summary"]["total"], 2.0) << result.dump();
}

TEST_F(diagnosticsAppTest, WhichCheckersRunForWhichChecksAndTargets) {
  write("go.mod", goMod);
  write("main.go", "package main\n\nfunc main() {}\n");
  write("docs/readme.txt", "no go here\n");
  write("py/pyproject.toml", "[project]\nname = \"p\"\n");
  write("py/app.py", "print('x')\n");
  write("web/package.json", "{\"name\": \"web\"}\n");
  load();
  setDependencyPath("ruff", standin("ruff-standin"));
  struct Case {
    std::string name;
    base::Json args;
    std::vector<std::string> expected;  // parts of the command lines, in order
  };
  const std::vector<Case> cases = {
      {"test check: Go only", base::Json::object({{"checks", {"test"}}}), {"go test -json ./..."}},
      {"format on a directory without Go files",
       base::Json::object({{"checks", {"format"}}, {"targets", {"docs"}}}),
       {}},
      {"lint without targets", base::Json::object({{"checks", {"lint"}}}),
       {"go vet ./...", "ruff-standin check --output-format json ."}},
      {"lint with a target: no go vet",
       base::Json::object({{"checks", {"lint"}}, {"targets", {"main.go"}}}),
       {}},
      {"lint and a word that is no check",
       base::Json::object({{"checks", {"lint", "bogus"}}, {"targets", {"py/app.py"}}}),
       {"ruff-standin check --output-format json " + path("py/app.py")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Json snap = runDiagnostics(c.args);
    ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
    const auto commands = commandLines(snap);
    ASSERT_EQ(commands.size(), c.expected.size()) << snap["log"];
    for (std::size_t i = 0; i < commands.size(); ++i) {
      EXPECT_NE(commands[i].find(c.expected[i]), std::string::npos) << commands[i];
    }
    EXPECT_FALSE(snap["result"].contains("infrastructure_errors")) << snap["result"].dump();
    EXPECT_EQ(snap["result"]["checks"], c.args["checks"]);
  }
}

TEST_F(diagnosticsAppTest, ATargetInNoComponentChecksEveryComponentWithoutTargets) {
  write("py/pyproject.toml", "[project]\nname = \"p\"\n");
  write("tools/pyproject.toml", "[project]\nname = \"t\"\n");
  write("docs/readme.txt", "notes\n");
  load();
  setDependencyPath("ruff", standin("ruff-standin"));
  base::Json snap = runDiagnostics(base::Json::object({{"checks", {"lint"}}, {"targets", {"docs/readme.txt"}}}));
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  const auto commands = commandLines(snap);
  ASSERT_EQ(commands.size(), 2u) << snap["log"];
  for (const auto& command : commands) {
    EXPECT_NE(command.find("ruff-standin check --output-format json ."), std::string::npos) << command;
  }
  EXPECT_EQ(snap["total"], 2.0);
  EXPECT_EQ(snap["message"], "Checked 2 of 2 components");
}

TEST_F(diagnosticsAppTest, PythonSyntaxErrorWithoutRuffIsReportedAndRecorded) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("bad.py", "def f(:\n    pass\n");
  load();
  base::Json snap = runDiagnostics(base::Json::object({{"targets", {"bad.py"}}}));
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  const base::Json& result = snap["result"];
  EXPECT_EQ(result["infrastructure_errors"], base::Json::array({"python: ruff is unavailable; call install_app"}));
  const base::Json* syntax = findDiagnostic(result, "python", "bad.py");
  ASSERT_NE(syntax, nullptr) << result.dump();
  EXPECT_EQ((*syntax)["severity"], "error");
  EXPECT_EQ((*syntax)["message"], "SyntaxError: invalid syntax");
  EXPECT_EQ((*syntax)["range"]["start"]["line"], 1.0);
  // The missing ruff hides nothing that Python's compiler found.
  EXPECT_EQ(result["new_count"], 1.0);
  auto open = openDiagnosticRecords(**app_->currentStore(), app_->workspaceID());
  ASSERT_TRUE(open.ok());
  ASSERT_EQ(open->size(), 1u);
  EXPECT_EQ((*open)[0].Source, "python");
}

TEST_F(diagnosticsAppTest, APythonFileCheckRunsNoModuleOfTheProjectsOwn) {
  // A py_compile.py beside the component's root would be imported in place
  // of the standard module by a Python that puts its directory on the path.
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("py_compile.py", "open('shadow-ran', 'w').write('ran')\n");
  write("bad.py", "def f(:\n    pass\n");
  load();
  base::Json snap = runDiagnostics(base::Json::object({{"checks", {"syntax"}}, {"targets", {"bad.py"}}}));
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  EXPECT_NE(findDiagnostic(snap["result"], "python", "bad.py"), nullptr) << snap["result"].dump();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root_) / "shadow-ran"));
}

TEST_F(diagnosticsAppTest, CleanRunsKeepTheHistory) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("a.py", "import os\nx = 1\n");
  write("b.py", "import os\n");
  load();
  setDependencyPath("ruff", standin("ruff-standin"));
  const base::Json lint = base::Json::object({{"checks", {"lint"}}});

  base::Json first = runDiagnostics(lint)["result"];
  ASSERT_EQ(first["summary"]["total"], 2.0) << first.dump();
  EXPECT_EQ(first["new_count"], 2.0);
  EXPECT_EQ(first["resolved_count"], 0.0);
  const base::Json* finding = findDiagnostic(first, "ruff", "a.py");
  ASSERT_NE(finding, nullptr);
  EXPECT_EQ((*finding)["code"], "F401");
  EXPECT_EQ((*finding)["severity"], "warning");
  EXPECT_EQ((*finding)["range"], base::Json::parse(R"({"start":{"line":1,"column":8},"end":{"line":1,"column":10}})"));

  base::Json second = runDiagnostics(lint)["result"];
  EXPECT_EQ(second["new_count"], 0.0);
  EXPECT_EQ(second["resolved_count"], 0.0);

  // The finding moves down two lines: same fingerprint, still not new.
  write("a.py", "x = 1\ny = 2\nimport os\n");
  base::Json moved = runDiagnostics(lint)["result"];
  EXPECT_EQ(moved["new_count"], 0.0);
  const base::Json* movedFinding = findDiagnostic(moved, "ruff", "a.py");
  ASSERT_NE(movedFinding, nullptr) << moved.dump();
  EXPECT_EQ((*movedFinding)["fingerprint"], (*finding)["fingerprint"]);
  EXPECT_EQ((*movedFinding)["range"]["start"]["line"], 3.0);

  // A run targeting a.py after the fix resolves only a.py's finding.
  write("a.py", "x = 1\n");
  base::Json targeted = runDiagnostics(base::Json::object({{"checks", {"lint"}}, {"targets", {"a.py"}}}))["result"];
  EXPECT_EQ(targeted["resolved_count"], 1.0);
  EXPECT_TRUE(targeted["diagnostics"].is_null());
  auto open = openDiagnosticRecords(**app_->currentStore(), app_->workspaceID());
  ASSERT_TRUE(open.ok());
  ASSERT_EQ(open->size(), 1u);
  EXPECT_EQ((*open)[0].Path, "b.py");

  // inspect_workspace shows the open findings with the record's key order.
  auto inspected = app_->Execute(base::background(), "inspect_workspace",
                                 base::Json::object({{"section", "diagnostics"}}));
  ASSERT_TRUE(inspected.value && inspected.value->Success);
  const std::string& output = inspected.value->Output;
  const auto id = output.find("\"ID\"");
  const auto workspace = output.find("\"WorkspaceID\"");
  const auto resolvedAt = output.find("\"ResolvedAt\": null");
  ASSERT_NE(id, std::string::npos) << output;
  EXPECT_LT(id, workspace);
  EXPECT_LT(workspace, resolvedAt);
  EXPECT_NE(output.find("\"Path\": \"b.py\""), std::string::npos);
}

TEST_F(diagnosticsAppTest, CheckerFailuresBecomeInfrastructureErrors) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("a.py", "x = 1\n");
  struct Case {
    std::string name;
    std::string python;
    base::Json settings;
    std::string errorStart;
  };
  const std::vector<Case> cases = {
      {"fails without output", standin("python-standin-fails-silently"), base::Json::object(),
       "diagnostic backends failed: python: command failed with exit code 3"},
      {"hangs past its time limit", standin("python-standin-hangs"),
       base::Json::object({{"command_timeout_seconds", 1}}),
       "diagnostic backends failed: python: command timed out after 1s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (app_) app_->OnUnload(base::background()).ignore();
    load(c.settings);
    setDependencyPath("python", c.python);
    base::Json snap = runDiagnostics(base::Json::object({{"checks", {"syntax"}}, {"targets", {"a.py"}}}));
    EXPECT_EQ(snap["status"], "failed") << snap.dump();
    EXPECT_EQ(snap.value("error", "").rfind(c.errorStart, 0), 0u) << snap.value("error", "");
    const base::Json& result = snap["result"];
    ASSERT_TRUE(result["infrastructure_errors"].is_array()) << result.dump();
    EXPECT_EQ(("diagnostic backends failed: " + result["infrastructure_errors"][0].get<std::string>()),
              snap.value("error", ""));
    EXPECT_TRUE(result["diagnostics"].is_null());
  }
}

TEST_F(diagnosticsAppTest, TargetEditedDuringTheRunSupersedesIt) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("a.py", "import os\n");
  const std::string signals = makeTempDir("devtools-diag-signal");
  ::setenv("DEVTOOLS_STANDIN_DIR", signals.c_str(), 1);
  load();
  setDependencyPath("ruff", standin("ruff-standin"));
  setDependencyPath("python", standin("python-standin-waits-for-edit"));

  base::Json started = runDiagnostics(base::Json::object({{"targets", {"a.py"}}, {"background", true}}));
  const std::string jobID = started.value("job_id", "");
  ASSERT_FALSE(jobID.empty()) << started.dump();
  // The syntax check runs after ruff has reported: edit the file while it waits.
  for (int i = 0; i < 600 && !std::filesystem::exists(signals + "/started"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(std::filesystem::exists(signals + "/started"));
  write("a.py", "import os\nprint(os.name)\n");
  std::ofstream(signals + "/proceed") << "";

  auto jobs = app_->currentJobManager();
  ASSERT_TRUE(jobs.ok());
  auto finished = (*jobs)->wait(jobID, std::chrono::seconds(30));
  ASSERT_TRUE(finished.ok());
  base::Json snap = plain(*finished);
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  const base::Json& result = snap["result"];
  EXPECT_EQ(result["status"], "superseded");
  EXPECT_EQ(result["superseded"], true);
  EXPECT_NE(findDiagnostic(result, "ruff", "a.py"), nullptr) << result.dump();
  EXPECT_EQ(result["new_count"], 0.0);
  auto open = openDiagnosticRecords(**app_->currentStore(), app_->workspaceID());
  ASSERT_TRUE(open.ok());
  EXPECT_TRUE(open->empty());
  ::unsetenv("DEVTOOLS_STANDIN_DIR");
  std::filesystem::remove_all(signals);
}

TEST_F(diagnosticsAppTest, CancellingTheCallCancelsTheJobAndItsChecker) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("a.py", "x = 1\n");
  const std::string signals = makeTempDir("devtools-diag-signal");
  ::setenv("DEVTOOLS_STANDIN_DIR", signals.c_str(), 1);
  load();
  setDependencyPath("python", standin("python-standin-waits-for-edit"));
  auto [ctx, cancel] = base::withCancel(base::background());
  std::thread canceller([&, cancelCall = cancel] {
    for (int i = 0; i < 600 && !std::filesystem::exists(signals + "/started"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    cancelCall();
  });
  auto outcome = app_->Execute(ctx, "run_diagnostics",
                               base::Json::object({{"checks", {"syntax"}}, {"targets", {"a.py"}}}));
  canceller.join();
  ASSERT_TRUE(std::filesystem::exists(signals + "/started"));
  EXPECT_TRUE(outcome.error.is(base::ErrorKind::canceled)) << outcome.error.text();
  auto jobs = app_->currentJobManager();
  ASSERT_TRUE(jobs.ok());
  auto listed = (*jobs)->snapshots("diagnostics", 10);
  ASSERT_EQ(listed.size(), 1u);
  auto finished = (*jobs)->wait(listed[0]["job_id"].get<std::string>(), std::chrono::seconds(30));
  ASSERT_TRUE(finished.ok());
  EXPECT_EQ((*finished)["status"], "cancelled");
  ::unsetenv("DEVTOOLS_STANDIN_DIR");
  std::filesystem::remove_all(signals);
}

TEST_F(diagnosticsAppTest, TargetsAreCheckedBeforeAnythingRuns) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  load();
  base::Json outside = runDiagnostics(base::Json::object({{"targets", {"../outside.txt"}}}));
  EXPECT_EQ(outside["status"], "failed");
  const std::string parent = std::filesystem::path(root_).parent_path().string();
  EXPECT_EQ(outside["error"], "target is outside workspace: " + parent + "/outside.txt");
  EXPECT_TRUE(commandLines(outside).empty());

  base::Json missing = runDiagnostics(base::Json::object({{"checks", {"format"}}, {"targets", {"nope/missing.py"}}}));
  EXPECT_EQ(missing["status"], "succeeded") << missing.dump();
  EXPECT_EQ(missing["result"]["targets"], base::Json::array({"nope/missing.py"}));

  auto wrong = app_->Execute(base::background(), "run_diagnostics", base::Json::object({{"checks", "lint"}}));
  EXPECT_EQ(wrong.error.text(), "checks must be an array of strings");
}

TEST_F(diagnosticsAppTest, CommandNamesResolveToExecutables) {
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  write("node_modules/.bin/prettier", "#!/bin/sh\n");
  std::filesystem::permissions(path("node_modules/.bin/prettier"), std::filesystem::perms::owner_all);
  load();
  devtools::projectComponent component;
  component.Root = root_;
  const std::string gofmt = app_->resolveWorkspaceCommand("gofmt", component);
  ASSERT_FALSE(gofmt.empty());
  EXPECT_EQ(std::filesystem::path(gofmt).filename(), "gofmt");
  EXPECT_EQ(std::filesystem::path(gofmt).parent_path(),
            std::filesystem::path(app_->resolveWorkspaceCommand("go", component)).parent_path());
  setDependencyPath("ruff", standin("ruff-standin"));
  EXPECT_EQ(app_->resolveWorkspaceCommand("ruff", component), standin("ruff-standin"));
  EXPECT_EQ(app_->resolveWorkspaceCommand(standin("ruff-standin"), component), standin("ruff-standin"));
  EXPECT_EQ(app_->resolveWorkspaceCommand("prettier", component), path("node_modules/.bin/prettier"));
  EXPECT_EQ(app_->resolveWorkspaceCommand("./no/such-program", component), "");
  EXPECT_EQ(app_->resolveWorkspaceCommand("no-such-program-anywhere", component), "");
  EXPECT_FALSE(app_->resolveWorkspaceCommand("sh", component).empty());
}

TEST_F(diagnosticsAppTest, WithoutAnOpenWorkspaceTheToolFails) {
  app_ = newHarness();
  ASSERT_FALSE(app_->OnLoad(base::background(), base::Json::object({{"data_dir", data_}})));
  auto outcome = app_->Execute(base::background(), "run_diagnostics", base::Json::object());
  EXPECT_EQ(outcome.error.text(), "no workspace is open; call open_workspace with the project root");
}

}  // namespace
}  // namespace diagnosticstest
