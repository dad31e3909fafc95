// The host program's readable and SARIF forms of findings and its --fail-on
// gate, from real runs of the application over fixture projects: Go with a
// vet finding and a failing test and TypeScript with a type error (the
// pinned Node tools) in one workspace, Python with a syntax error (checked
// when its file is named; Ruff's stand-in on the path) in another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "tools/host_output.h"
#include "tools/process_harness.h"

namespace {

using base::Json;
using testsupport::collect;
using testsupport::HostRun;
using testsupport::ProcessHarness;
namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

constexpr std::string_view failingGoTest =
    "package main\n\nimport \"testing\"\n\nfunc TestFails(t *testing.T) {\n\tt.Fatal(\"broken on purpose\")\n}\n";
constexpr std::string_view passingGoTest =
    "package main\n\nimport \"testing\"\n\nfunc TestPasses(t *testing.T) {}\n";

class FindingsOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("findings-e2e-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // Ruff cannot be had here: its stand-in answers as ruff on the path.
    fs::create_directories(dir_ / "bin");
    fs::create_symlink(fs::path(DEVTOOLS_STANDINS_DIR) / "ruff-standin", dir_ / "bin" / "ruff");
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + savedPath_).c_str(), 1);
    ::unsetenv("NO_COLOR");
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // A workspace of two components, one finding or more in each.
  fs::path mixedProject() {
    const fs::path root = dir_ / "mixed";
    writeFile(root / "go/go.mod", "module example.com/fx\n\ngo 1.19\n");
    writeFile(root / "go/main.go",
              "package main\n\nimport \"fmt\"\n\nfunc main() {\n\tfmt.Println(\"hi\")\n\treturn\n\tfmt.Println(\"never\")\n}\n");
    writeFile(root / "go/main_test.go", std::string(failingGoTest));
    writeFile(root / "ts/package.json", R"({"name": "fx", "private": true, "devDependencies": {"typescript": "*"}})");
    writeFile(root / "ts/tsconfig.json", R"({"compilerOptions": {"strict": true, "noEmit": true}, "include": ["src"]})");
    writeFile(root / "ts/eslint.config.mjs", "export default [{}];\n");
    writeFile(root / "ts/src/index.ts", "const n: number = \"text\";\nexport default n;\n");
    fs::create_directory_symlink(fs::path(DEVTOOLS_NODE_TOOLS_DIR) / "node_modules", root / "ts/node_modules");
    return root;
  }

  fs::path pythonProject() {
    const fs::path root = dir_ / "py";
    writeFile(root / "pyproject.toml", "[project]\nname = \"fx\"\nversion = \"0.1\"\n");
    writeFile(root / "app.py", "def broken(:\n    pass\n");
    return root;
  }

  fs::path goProject(std::string_view test) {
    const fs::path root = dir_ / "gate";
    writeFile(root / "go.mod", "module example.com/gate\n\ngo 1.19\n");
    writeFile(root / "main.go", "package main\n\nfunc main() {}\n");
    writeFile(root / "main_test.go", std::string(test));
    return root;
  }

  HostRun run(const fs::path& workspace, const std::vector<std::string>& options, const std::vector<std::string>& calls) {
    std::vector<std::string> argv = {VEXLIN_HOST_PATH, "--data-dir", (dir_ / "data").string(), "--workspace",
                                     workspace.string(), "--settings", R"({"auto_install_dependencies": false})"};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const auto& call : calls) argv.insert(argv.end(), {"--call", call});
    argv.insert(argv.end(), {"--", DEVELOPER_TOOLS_PATH});
    ProcessHarness p(argv);
    HostRun r;
    r.code = p.finish();
    r.out = p.out();
    r.err = p.err();
    return r;
  }

  HostRun runMixed(const fs::path& root, const std::vector<std::string>& options) {
    return run(root, options, {R"(run_diagnostics={"checks": ["all"]})"});
  }
  HostRun runPython(const fs::path& root, const std::vector<std::string>& options) {
    return run(root, options, {R"(run_diagnostics={"checks": ["all"], "targets": ["app.py"]})"});
  }

  fs::path dir_;
  std::string savedPath_;
};

// The durations vary; everything else is as the run found it.
std::string withoutDurations(const std::string& text) {
  return std::regex_replace(text, std::regex(" in [0-9]+ ms"), " in N ms");
}

TEST_F(FindingsOutputTest, TextShowsFindingsInTheCompilerConventionAndMarksWhatIsNew) {
  const fs::path root = mixedProject();
  HostRun first = runMixed(root, {"--format", "text"});
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(withoutDurations(first.out),
            "go/main.go:8:2: error: unreachable code [go-vet] (new)\n"
            "go/main_test.go:6:1: error: broken on purpose [go-test] (new)\n"
            "ts/src/index.ts:1:7: error: Type 'string' is not assignable to type 'number'. [typescript TS2322] (new)\n"
            "3 errors, 0 warnings, 3 new, 0 resolved in N ms\n")
      << first.err;
  EXPECT_EQ(first.out.find('\033'), std::string::npos);  // no colour off a terminal

  // The same findings again are old news; fixing the Go test resolves one.
  writeFile(root / "go/main_test.go", std::string(passingGoTest));
  HostRun second = runMixed(root, {"--format", "text"});
  EXPECT_EQ(withoutDurations(second.out),
            "go/main.go:8:2: error: unreachable code [go-vet]\n"
            "ts/src/index.ts:1:7: error: Type 'string' is not assignable to type 'number'. [typescript TS2322]\n"
            "2 errors, 0 warnings, 0 new, 1 resolved in N ms\n")
      << second.err;

  const fs::path py = pythonProject();
  const std::string pythonLine = "app.py:1:12: error: SyntaxError: invalid syntax [python]";  // at Python's caret
  EXPECT_EQ(withoutDurations(runPython(py, {"--format", "text"}).out),
            pythonLine + " (new)\n1 error, 0 warnings, 1 new, 0 resolved in N ms\n");
  EXPECT_EQ(withoutDurations(runPython(py, {"--format", "text"}).out),
            pythonLine + "\n1 error, 0 warnings, 0 new, 0 resolved in N ms\n");
}

TEST_F(FindingsOutputTest, SarifIsOneValidLogWithBaselineStates) {
  struct Project {
    fs::path root;
    bool python;
    std::set<std::string> sources;
    int results;
  };
  const std::vector<Project> projects = {{mixedProject(), false, {"go-test", "go-vet", "typescript"}, 3},
                                         {pythonProject(), true, {"python"}, 1}};
  for (const auto& [root, python, wantSources, wantResults] : projects) {
    for (const std::string want : {"new", "unchanged"}) {
      SCOPED_TRACE(root.string() + " " + want);
      HostRun r = python ? runPython(root, {"--format", "sarif"}) : runMixed(root, {"--format", "sarif"});
      EXPECT_EQ(r.code, 0) << r.err;
      auto log = base::parseJson(r.out);
      ASSERT_TRUE(log.ok()) << "standard output is not one JSON document: " << r.out;

      const fs::path file = dir_ / ("log-" + root.filename().string() + "-" + want + ".sarif");
      std::ofstream(file) << r.out;
      ProcessHarness validate({"/usr/bin/python3", "-c",
                               "import json, sys, jsonschema\n"
                               "jsonschema.validate(json.load(open(sys.argv[1])), json.load(open(sys.argv[2])))\n",
                               file.string(), SARIF_SCHEMA_PATH});
      EXPECT_EQ(validate.finish(), 0) << validate.err();

      std::set<std::string> sources;
      int results = 0;
      for (const auto& run : (*log)["runs"]) {
        sources.insert(run["tool"]["driver"]["name"].get<std::string>());
        EXPECT_EQ(run["originalUriBaseIds"]["%SRCROOT%"]["uri"], "file://" + root.string() + "/");
        for (const auto& result : run["results"]) {
          results++;
          EXPECT_EQ(result["baselineState"], want) << result.dump();
          const Json& artifact = result["locations"][0]["physicalLocation"]["artifactLocation"];
          EXPECT_EQ(artifact["uriBaseId"], "%SRCROOT%");
          EXPECT_TRUE(fs::exists(root / artifact["uri"].get<std::string>())) << artifact.dump();
          EXPECT_EQ(result["partialFingerprints"]["devtoolsFingerprint/v1"].get<std::string>().size(), 64u);
        }
      }
      EXPECT_EQ(sources, wantSources);
      EXPECT_EQ(results, wantResults);
    }
  }
}

// Old findings never block "new"; they do block "error" and "any".
TEST_F(FindingsOutputTest, FailOnJudgesTheFindings) {
  const fs::path root = mixedProject();
  struct Step {
    std::string mode;
    int code;
    std::string line;  // the verdict on standard error, or none
  };
  const std::vector<Step> steps = {
      {"new", 1, "vexlin-host: --fail-on new: 3 new finding(s)"},
      {"new", 0, ""},
      {"error", 1, "vexlin-host: --fail-on error: 3 error finding(s)"},
      {"any", 1, "vexlin-host: --fail-on any: 3 finding(s)"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mode);
    HostRun r = runMixed(root, {"--format", "text", "--fail-on", step.mode});
    EXPECT_EQ(r.code, step.code) << r.err;
    if (step.line.empty()) {
      EXPECT_EQ(r.err.find("--fail-on"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(step.line + "\n"), std::string::npos) << r.err;
    }
  }
}

TEST_F(FindingsOutputTest, FailOnGateFollowsTheQualityScan) {
  const std::string scan = R"(run_quality_scan={"background": false})";
  fs::path root = goProject(failingGoTest);
  HostRun failed = run(root, {"--format", "text", "--fail-on", "gate"}, {scan});
  EXPECT_EQ(failed.code, 1) << failed.err;
  EXPECT_NE(failed.out.find("failed: quality gate failed: "), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("last lines of its log:\n"), std::string::npos) << failed.out;
  EXPECT_NE(failed.err.find("vexlin-host: --fail-on gate: the quality gate failed\n"), std::string::npos) << failed.err;

  writeFile(root / "main_test.go", std::string(passingGoTest));
  HostRun passed = run(root, {"--format", "text", "--fail-on", "gate"}, {scan});
  EXPECT_EQ(passed.code, 0) << passed.err << passed.out;
  HostRun clean = run(root, {"--format", "text", "--fail-on", "any"}, {R"(run_diagnostics={"checks": ["all"]})"});
  EXPECT_EQ(clean.code, 0) << clean.err << clean.out;
  EXPECT_EQ(withoutDurations(clean.out), "0 errors, 0 warnings, 0 new, 0 resolved in N ms\n");

  // A background run that nobody follows cannot be judged: that fails.
  HostRun unjudged = run(root, {"--fail-on", "gate"}, {"run_quality_scan={}"});
  EXPECT_EQ(unjudged.code, 1) << unjudged.err;
  EXPECT_NE(unjudged.err.find("--fail-on gate: no finished quality scan to judge"), std::string::npos) << unjudged.err;
}

}  // namespace
