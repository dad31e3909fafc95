// What the end-to-end cases of the tools stand on, for the suites that
// drive the application through the host program and through the MCP
// server: fixture projects written for each case (a Go module with a test,
// a Python package with pytest tests, a TypeScript package on the pinned
// Node tools, a CMake project and a Makefile project, all in one git
// repository with commits) with a data directory and a loopback HTTP
// server; a case as calls with what each answer must hold; and the run of
// a case through whichever front end makes the calls.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "devtools/utilities/http_test_server.h"
#include "tools/process_harness.h"

namespace toolcases {

namespace fs = std::filesystem;
using base::Json;

// One tool call's answer as either front end reads it back.
struct toolAnswer {
  bool success = false;
  Json data;          // the result's data (the MCP result's structuredContent)
  std::string error;  // a failed call's error text
  std::string shown;  // what the front end printed, for failure messages
};

// Makes one tool call in the session under test.
using callTool = std::function<toolAnswer(const std::string& tool, const Json& args)>;

// The load configuration every case uses: nothing is installed behind the
// tests' back.
inline const Json& noInstall() {
  static const Json config = Json::parse(R"({"auto_install_dependencies": false})");
  return config;
}

// The projects, their data directory and the loopback server of one case.
// The application compares resolved paths, so every path is resolved.
class fixtureProjects {
 public:
  fixtureProjects() {
    // Programs the application starts stay on this machine.
    for (const auto& [name, value] : {std::pair{"GOPROXY", "off"},
                                      {"GOFLAGS", "-mod=mod"},
                                      {"NPM_CONFIG_UPDATE_NOTIFIER", "false"},
                                      {"NPM_CONFIG_OFFLINE", "true"},
                                      {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
                                      {"PIP_NO_INDEX", "1"}}) {
      ::setenv(name, value, 1);
    }
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    base_ = fs::temp_directory_path() / ("tool-cases-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(base_);
    fs::create_directories(base_ / "repo");
    base_ = fs::canonical(base_);
    root_ = base_ / "repo";
    data_ = base_ / "data";
    writeProjects();
    makeRepository();
    // pytest comes with Debian's python3, which the data directory's own
    // toolchain folder puts first.
    fs::create_directories(data_ / "toolchains" / "bin");
    fs::create_symlink("/usr/bin/python3", pythonPath());
  }
  ~fixtureProjects() { fs::remove_all(base_); }
  fixtureProjects(const fixtureProjects&) = delete;
  fixtureProjects& operator=(const fixtureProjects&) = delete;

  const fs::path& root() const { return root_; }     // the repository
  const fs::path& dataDir() const { return data_; }  // the application's data directory
  const fs::path& base() const { return base_; }     // holds both
  fs::path pythonPath() const { return data_ / "toolchains" / "bin" / "python"; }

  void write(const std::string& rel, const std::string& text) const {
    const fs::path path = root_ / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(root_ / rel);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // git in the repository; its standard output.
  std::string git(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/git", "-C", root_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ProcessHarness run(argv);
    EXPECT_EQ(run.finish(), 0) << "git " << args.front() << ": " << run.err();
    return run.out();
  }

  devtools::testing::loopbackHTTPServer& server() { return server_; }

  // The process of the Makefile project's slow target, once it started;
  // -1 before.
  pid_t slowProcess() const {
    std::ifstream in(root_ / "tools" / "started");
    pid_t pid = -1;
    return in >> pid ? pid : -1;
  }

 private:
  void writeProjects() const {
    write(".gitignore", "node_modules\nbuild/\n__pycache__/\n.pytest_cache/\n");
    write("README.md", "# Fixture projects\n");

    write("go/go.mod", "module example.com/calc\n\ngo 1.19\n");
    write("go/calc.go",
          "package calc\n\n// Add returns the sum of a and b.\nfunc Add(a, b int) int { return a + b }\n");
    write("go/calc_test.go",
          "package calc\n\nimport \"testing\"\n\nfunc TestAdd(t *testing.T) {\n\tif Add(2, 3) != 5 {\n"
          "\t\tt.Fatal(\"2+3 is not 5\")\n\t}\n}\n");
    // gofmt reports this file when it is named; go vet the next one.
    write("go/messy.go", "package calc\nfunc  Sub( a, b int ) int { return a-b }\n");
    write("go/shout.go",
          "package calc\n\nimport \"fmt\"\n\n// Shout prints once.\nfunc Shout() {\n\tfmt.Println(\"hi\")\n\treturn\n"
          "\tfmt.Println(\"never\")\n}\n");

    write("py/pyproject.toml", "[project]\nname = \"calc\"\nversion = \"0.1.0\"\n");
    write("py/calc/__init__.py", "def multiply(a, b):\n    return a * b\n");
    write("py/calc/broken.py", "def broken(:\n    pass\n");
    write("py/tests/test_calc.py",
          "from calc import multiply\n\n\ndef test_multiply():\n    assert multiply(3, 4) == 12\n\n\n"
          "def test_multiply_by_zero():\n    assert multiply(3, 0) == 0\n");

    write("web/package.json", R"({"name": "web", "version": "1.0.0", "private": true,
  "scripts": {"test": "node --test", "build": "tsc -p ."},
  "devDependencies": {"typescript": "*"}}
)");
    write("web/tsconfig.json", R"({"compilerOptions": {"strict": true, "noEmit": true}, "include": ["src"]})");
    write("web/eslint.config.mjs", "export default [{}];\n");
    write("web/src/index.ts", "export function greet(name: string): string {\n  return `hello ${name}`;\n}\n");
    write("web/src/bad.ts", "const n: number = \"text\";\nexport default n;\n");
    write("web/test/greet.test.js",
          "const test = require('node:test');\nconst assert = require('node:assert');\n\n"
          "test('adds', () => { assert.strictEqual(1 + 1, 2); });\n");
    fs::create_directory_symlink(fs::path(DEVTOOLS_NODE_TOOLS_DIR) / "node_modules", root_ / "web" / "node_modules");

    write("native/CMakeLists.txt",
          "cmake_minimum_required(VERSION 3.16)\nproject(native C)\nadd_executable(native main.c)\n");
    write("native/main.c", "int main(void) { return 0; }\n");

    // The default target is the first; "slow" (make slow) runs for ten
    // minutes after writing its process id into the file started.
    write("tools/Makefile",
          ".PHONY: build test slow\nbuild:\n\t@echo built\ntest:\n\t@echo tested $(WHO)\nslow:\n"
          "\techo $$$$ > started; exec sleep 600\n");
  }

  // Two commits, then a change to a tracked file and a new file.
  void makeRepository() const {
    git({"init", "-q", "-b", "main"});
    git({"config", "user.name", "Fixture Author"});
    git({"config", "user.email", "author@example.com"});
    git({"config", "commit.gpgsign", "false"});
    git({"add", "-A"});
    git({"commit", "-q", "-m", "Add the projects"});
    write("README.md", "# Fixture projects\n\nFive projects in one repository.\n");
    git({"commit", "-q", "-a", "-m", "Describe the fixture"});
    write("go/calc.go", read("go/calc.go") + "// changed\n");
    write("NOTES.md", "notes\n");
  }

  fs::path base_;
  fs::path root_;
  fs::path data_;
  devtools::testing::loopbackHTTPServer server_{
      [](const devtools::testing::recordedRequest& request, devtools::testing::serverConnection& connection) {
        connection.send(devtools::testing::httpResponse(201, "Created", "pong:" + request.body,
                                                        {"Content-Type: text/plain", "X-Reply: yes"}));
      }};
};

// Whether the process is there and not a zombie.
inline bool processRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (pid <= 0 || !std::getline(stat, text)) return false;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// What a case's checks may look at besides the answer.
struct caseContext {
  fixtureProjects& fixture;
  fs::path workspace;                      // the open workspace's root
  std::map<std::string, std::string> ids;  // component and task names to their ids
  std::string job;                         // the job id of the last answer that had one
};

// A call and what its answer must hold. The arguments are JSON text in
// which ${root} stands for the workspace root, ${url} for the loopback
// server, ${job} for the last job id, ${component:NAME} and ${task:NAME}
// for the ids of the component and the task of that name.
using answerCheck = std::function<void(const toolAnswer&, caseContext&)>;

struct callStep {
  std::string tool;
  std::string args;
  answerCheck check;
};

struct toolCase {
  std::string name;
  std::string workspace;  // the fixture folder opened as the workspace; empty: the repository
  std::vector<callStep> steps;

  // Adds a call to the case.
  toolCase& call(std::string tool, std::string args, answerCheck check) {
    steps.push_back({std::move(tool), std::move(args), std::move(check)});
    return *this;
  }
};

inline std::ostream& operator<<(std::ostream& out, const toolCase& c) { return out << c.name; }

// A result's path without the "./" ripgrep may print before it.
inline std::string plainPath(const Json& path) {
  std::string text = path.is_string() ? path.get<std::string>() : "";
  return text.rfind("./", 0) == 0 ? text.substr(2) : text;
}

// The entries of a list (or nothing) that hold every key and value of `like`.
inline std::vector<Json> entriesLike(const Json& list, const Json& like) {
  std::vector<Json> found;
  if (!list.is_array()) return found;
  for (const Json& entry : list) {
    bool all = entry.is_object();
    for (auto it = like.begin(); all && it != like.end(); ++it)
      all = entry.contains(it.key()) && entry[it.key()] == *it;
    if (all) found.push_back(entry);
  }
  return found;
}

inline std::vector<std::string> namesOf(const Json& list, const std::string& key = "name") {
  std::vector<std::string> names;
  if (!list.is_array()) return names;
  for (const Json& entry : list) names.push_back(entry.value(key, ""));
  return names;
}

// The answer succeeded; its data, for the checks that follow.
inline const Json& succeeded(const toolAnswer& a) {
  EXPECT_TRUE(a.success) << a.error << "\n" << a.shown;
  return a.data;
}

// A finished job snapshot that ended with `status`; its result.
inline Json finishedJob(const toolAnswer& a, const std::string& kind, const std::string& status = "succeeded") {
  const Json& job = succeeded(a);
  EXPECT_EQ(job.value("kind", ""), kind) << a.shown;
  EXPECT_EQ(job.value("status", ""), status) << a.shown;
  EXPECT_FALSE(job.value("job_id", "").empty()) << a.shown;
  EXPECT_FALSE(job.value("completed_at", "").empty()) << a.shown;
  return job.value("result", Json());
}

inline void failedWith(const toolAnswer& a, const std::string& error) {
  EXPECT_FALSE(a.success) << a.shown;
  EXPECT_EQ(a.error, error) << a.shown;
}

// Learns the ids of the components and tasks by name, as a user would.
inline void learnIDs(caseContext& c, const callTool& call) {
  toolAnswer components = call("inspect_workspace", Json{{"section", "components"}});
  for (const Json& component : succeeded(components)["components"])
    c.ids["component:" + component.value("name", "")] = component.value("id", "");
  toolAnswer tasks = call("list_tasks", Json::object());
  for (const Json& task : succeeded(tasks)["tasks"]) c.ids["task:" + task.value("name", "")] = task.value("id", "");
}

// The arguments' text with every ${...} replaced.
inline std::string expand(const std::string& text, caseContext& c, const callTool& call) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find("${", pos);
    if (start == std::string::npos) break;
    const size_t end = text.find('}', start);
    out += text.substr(pos, start - pos);
    const std::string name = text.substr(start + 2, end - start - 2);
    if (name == "root") {
      out += c.workspace.string();
    } else if (name == "url") {
      out += c.fixture.server().base();
    } else if (name == "job") {
      out += c.job;
    } else {
      if (c.ids.empty()) learnIDs(c, call);
      EXPECT_TRUE(c.ids.count(name)) << "no id for " << name;
      out += c.ids[name];
    }
    pos = end + 1;
  }
  return out + text.substr(pos);
}

// The root of the workspace the case opens at load.
inline fs::path workspaceOf(const toolCase& tc, const fixtureProjects& fixture) {
  return tc.workspace.empty() ? fixture.root() : fixture.root() / tc.workspace;
}

// Makes the case's calls in order, checking each answer.
inline void runCase(const toolCase& tc, fixtureProjects& fixture, const callTool& call) {
  caseContext c{fixture, workspaceOf(tc, fixture), {}, ""};
  for (size_t i = 0; i < tc.steps.size(); ++i) {
    const callStep& step = tc.steps[i];
    const std::string text = expand(step.args, c, call);
    SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.tool + " " + text);
    auto args = base::parseJson(text);
    ASSERT_TRUE(args.ok()) << text;
    const toolAnswer answer = call(step.tool, *args);
    step.check(answer, c);
    if (answer.data.is_object() && answer.data.contains("job_id")) c.job = answer.data.value("job_id", "");
  }
}

}  // namespace toolcases
