// The twenty tools end to end: one table of cases over the fixture
// projects, each a few calls with what every answer must hold, run alike
// through the host program and through the MCP server (tool_fixture.h says
// how a case runs).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "devtools/e2e/tool_fixture.h"

namespace toolcases {

using ::testing::HasSubstr;

inline std::vector<toolCase> allToolCases() {
  using ctx = caseContext;
  std::vector<toolCase> cases;
  auto add = [&cases](std::string name, std::string workspace = "") -> toolCase& {
    return cases.emplace_back(toolCase{std::move(name), std::move(workspace), {}});
  };

  add("devtools_info").call("devtools_info", "{}", [](const toolAnswer& a, ctx& c) {
    const Json& info = succeeded(a);
    EXPECT_EQ(info["application"], "Developer Tools");
    EXPECT_EQ(info["version"], "0.1.0");
    EXPECT_EQ(info["data_dir"], c.fixture.dataDir().string());
    EXPECT_EQ(info["database_path"], (c.fixture.dataDir() / "developer-tools.db").string());
    EXPECT_EQ(info["workspace"]["root"], c.workspace.string());
    EXPECT_EQ(info["settings"]["auto_install_dependencies"], false);
    EXPECT_EQ(info["dependency_install"], Json::parse(R"({"status": "idle"})"));
    // The toolchain folder of the data directory wins over the search path.
    auto python = entriesLike(info["dependencies"], {{"name", "python"}});
    ASSERT_EQ(python.size(), 1u) << a.shown;
    EXPECT_EQ(python[0]["path"], c.fixture.pythonPath().string());
    EXPECT_EQ(python[0]["available"], true);
    EXPECT_EQ(python[0]["configured"], true);
    EXPECT_THAT(python[0].value("version", ""), HasSubstr("Python 3"));
    EXPECT_EQ(entriesLike(info["dependencies"], {{"name", "git"}, {"available", true}}).size(), 1u);
  });

  add("install_app_status").call("install_app", R"({"action": "status"})", [](const toolAnswer& a, ctx& c) {
    const Json& status = succeeded(a);
    EXPECT_EQ(status["status"], "idle");
    EXPECT_EQ(status["jobs"], Json::array());
    // Every toolchain the five projects want is reported; nothing was
    // installed.
    for (const char* name : {"git", "go", "node", "python", "rg"}) {
      EXPECT_EQ(entriesLike(status["dependencies"], {{"name", name}}).size(), 1u) << name << ": " << a.shown;
    }
    for (const Json& dep : status["dependencies"]) {
      if (dep["available"] == false) {
        EXPECT_EQ(dep.value("installable", false), true) << dep.dump();
      }
    }
    std::vector<std::string> privateTools;
    for (const auto& entry : fs::directory_iterator(c.fixture.dataDir() / "toolchains" / "bin")) {
      privateTools.push_back(entry.path().filename());
    }
    EXPECT_EQ(privateTools, std::vector<std::string>{"python"});
  });

  // The load opened the Go module; the tool opens the whole repository.
  add("open_workspace", "go")
      .call("open_workspace", R"({"root": "${root}/.."})",
            [](const toolAnswer& a, ctx& c) {
              const Json& opened = succeeded(a);
              const Json& ws = opened["workspace"];
              EXPECT_EQ(ws["root"], c.fixture.root().string());
              EXPECT_EQ(namesOf(ws["components"]), (std::vector<std::string>{"go", "native", "py", "tools", "web"}));
              EXPECT_EQ(namesOf(ws["components"], "build_system"),
                        (std::vector<std::string>{"go", "cmake", "pip", "make", "npm"}));
              EXPECT_EQ(ws["languages"], Json::parse(R"(["cpp", "generic", "go", "python", "typescript"])"));
              EXPECT_EQ(opened["message"], "Workspace opened with 5 components and 11 tasks.");
              EXPECT_EQ(opened["hooks"]["registered_hooks"],
                        Json::parse(R"(["edit-file-check", "file-writer-check", "write-file-check"])"));
            })
      .call("open_workspace", R"({"root": "${root}/../NOTES.md"})", [](const toolAnswer& a, ctx& c) {
        failedWith(a, "workspace root is not a directory: " + (c.fixture.root() / "NOTES.md").string());
      });

  add("inspect_workspace")
      .call("inspect_workspace", R"({"section": "components", "component_id": "${component:py}"})",
            [](const toolAnswer& a, ctx& c) {
              const Json& listed = succeeded(a)["components"];
              ASSERT_EQ(listed.size(), 1u) << a.shown;
              EXPECT_EQ(listed[0]["language"], "python");
              EXPECT_EQ(listed[0]["markers"], Json::array({"pyproject.toml"}));
              EXPECT_EQ(listed[0]["root"], (c.workspace / "py").string());
            })
      .call("inspect_workspace", R"({"section": "toolchains"})",
            [](const toolAnswer& a, ctx&) {
              for (const char* name : {"go", "node", "python", "git"}) {
                EXPECT_EQ(entriesLike(succeeded(a)["dependencies"], {{"name", name}, {"available", true}}).size(), 1u)
                    << name;
              }
            })
      .call("inspect_workspace", R"({"section": "Tasks"})",
            [](const toolAnswer& a, ctx&) { failedWith(a, "unsupported workspace section \"Tasks\""); });

  add("configure_workspace")
      .call("configure_workspace", R"({"settings": {"notification_policy": "problems", "max_log_bytes": 65536}})",
            [](const toolAnswer& a, ctx&) {
              const Json& changed = succeeded(a);
              EXPECT_EQ(changed["settings"]["notification_policy"], "problems");
              EXPECT_EQ(changed["settings"]["max_log_bytes"], 65536);
              EXPECT_EQ(changed["hooks"]["notification_policy"], "problems");
            })
      // Kept in the database: a later call (in the host, a later process)
      // reads them back.
      .call("devtools_info", "{}",
            [](const toolAnswer& a, ctx&) {
              EXPECT_EQ(succeeded(a)["settings"]["notification_policy"], "problems");
              EXPECT_EQ(a.data["settings"]["max_log_bytes"], 65536);
            })
      .call("configure_workspace", R"({"settings": {"dependency_paths": {"go": "/bin/false"}}})",
            [](const toolAnswer& a, ctx&) { failedWith(a, "unknown setting \"dependency_paths\""); });

  add("search_code")
      .call("search_code", R"({"query": "func Add", "paths": ["go"]})",
            [](const toolAnswer& a, ctx&) {
              const Json& found = succeeded(a);
              EXPECT_EQ(found["count"], 1);
              ASSERT_EQ(found["matches"].size(), 1u) << a.shown;
              const Json& match = found["matches"][0];
              EXPECT_EQ(plainPath(match["path"]), "go/calc.go");
              EXPECT_EQ(match["line"], 4);
              EXPECT_EQ(match["column"], 1);
              EXPECT_EQ(match["text"], "func Add(a, b int) int { return a + b }");
            })
      .call("search_code", R"({"query": "multiply", "mode": "symbol"})",
            [](const toolAnswer& a, ctx&) {
              const Json& found = succeeded(a);
              ASSERT_EQ(found["count"], 1) << a.shown;
              EXPECT_EQ(plainPath(found["matches"][0]["path"]), "py/calc/__init__.py");
              EXPECT_EQ(found["matches"][0]["match"], "def multiply");
            })
      .call("search_code", R"({"query": "x", "paths": ["../outside"]})", [](const toolAnswer& a, ctx& c) {
        failedWith(a, "target is outside workspace: " + (c.fixture.base() / "outside").string());
      });

  add("run_diagnostics")
      .call("run_diagnostics", R"({"targets": ["web/src/bad.ts", "py/calc/broken.py"], "checks": ["syntax", "type"]})",
            [](const toolAnswer& a, ctx&) {
              const Json result = finishedJob(a, "diagnostics");
              EXPECT_EQ(result["summary"]["errors"], 2) << a.shown;
              EXPECT_EQ(result["new_count"], 2);
              auto ts = entriesLike(result["diagnostics"], {{"source", "typescript"}, {"path", "web/src/bad.ts"}});
              ASSERT_EQ(ts.size(), 1u) << a.shown;
              EXPECT_EQ(ts[0]["code"], "TS2322");
              EXPECT_EQ(ts[0]["severity"], "error");
              EXPECT_EQ(ts[0]["range"]["start"], Json::parse(R"({"line": 1, "column": 7})"));
              auto py = entriesLike(result["diagnostics"], {{"source", "python"}, {"path", "py/calc/broken.py"}});
              ASSERT_EQ(py.size(), 1u) << a.shown;
              EXPECT_EQ(py[0]["message"], "SyntaxError: invalid syntax");
            })
      // The findings are open in the history now.
      .call("inspect_workspace", R"({"section": "diagnostics"})", [](const toolAnswer& a, ctx&) {
        const Json& open = succeeded(a)["diagnostics"];
        EXPECT_EQ(entriesLike(open, {{"Path", "web/src/bad.ts"}, {"Code", "TS2322"}, {"ResolvedAt", nullptr}}).size(),
                  1u)
            << a.shown;
        EXPECT_EQ(entriesLike(open, {{"Path", "py/calc/broken.py"}, {"Severity", "error"}}).size(), 1u) << a.shown;
      });

  add("apply_code_action")
      .call("apply_code_action", R"({"action": "format", "targets": ["go/messy.go"]})",
            [](const toolAnswer& a, ctx& c) {
              const Json& preview = succeeded(a);
              EXPECT_EQ(preview["dry_run"], true);
              ASSERT_EQ(preview["results"].size(), 1u) << a.shown;
              EXPECT_EQ(preview["results"][0]["language"], "go");
              EXPECT_THAT(preview["results"][0].value("stdout", ""),
                          HasSubstr("+func Sub(a, b int) int { return a - b }"));
              EXPECT_EQ(c.fixture.read("go/messy.go"), "package calc\nfunc  Sub( a, b int ) int { return a-b }\n");
            })
      .call("apply_code_action", R"({"action": "format", "targets": ["go/messy.go"], "dry_run": false})",
            [](const toolAnswer& a, ctx& c) {
              EXPECT_EQ(succeeded(a)["dry_run"], false);
              EXPECT_EQ(a.data["results"][0]["exit_code"], 0) << a.shown;
              EXPECT_EQ(c.fixture.read("go/messy.go"), "package calc\n\nfunc Sub(a, b int) int { return a - b }\n");
            })
      .call("apply_code_action", R"({"action": "format", "targets": []})",
            [](const toolAnswer& a, ctx&) { failedWith(a, "targets must contain at least one workspace path"); });

  add("list_tasks")
      .call("list_tasks", R"({"kind": "test"})",
            [](const toolAnswer& a, ctx&) {
              const Json& listed = succeeded(a);
              EXPECT_EQ(listed["count"], 4);
              EXPECT_THAT(namesOf(listed["tasks"]),
                          ::testing::UnorderedElementsAre("Go test", "Go race test", "Python tests", "test"));
              auto pytest = entriesLike(listed["tasks"], {{"name", "Python tests"}});
              ASSERT_EQ(pytest.size(), 1u);
              EXPECT_EQ(pytest[0]["args"], Json::parse(R"(["-m", "pytest"])"));
            })
      .call("list_tasks", R"({"component_id": "${component:native}"})", [](const toolAnswer& a, ctx& c) {
        const Json& listed = succeeded(a);
        EXPECT_THAT(namesOf(listed["tasks"]), ::testing::UnorderedElementsAre("CMake configure", "CMake build"));
        EXPECT_EQ(entriesLike(listed["tasks"], {{"dir", (c.workspace / "native").string()}}).size(), 2u);
      });

  add("run_task")
      .call("run_task", R"({"task_id": "${task:Make default target}"})",
            [](const toolAnswer& a, ctx& c) {
              const Json result = finishedJob(a, "task");
              EXPECT_EQ(result["exit_code"], 0);
              EXPECT_EQ(result["stdout"], "built\n");
              EXPECT_EQ(result["dir"], (c.workspace / "tools").string());
            })
      // Extra arguments and environment reach the program.
      .call("run_task",
            R"({"task_id": "${task:Make default target}", "args": ["test"], "env": {"WHO": "the fixture"}})",
            [](const toolAnswer& a, ctx&) { EXPECT_EQ(finishedJob(a, "task")["stdout"], "tested the fixture\n"); })
      .call("run_task", R"({"task_id": "${task:CMake configure}"})",
            [](const toolAnswer& a, ctx& c) {
              const Json result = finishedJob(a, "task");
              EXPECT_EQ(result["args"], Json::parse(R"(["-S", ".", "-B", "build"])"));
              EXPECT_THAT(result.value("stdout", ""), HasSubstr("Build files have been written to"));
              EXPECT_TRUE(fs::exists(c.workspace / "native" / "build" / "CMakeCache.txt"));
            })
      .call("run_task", R"({"task_id": "make:nothing"})",
            [](const toolAnswer& a, ctx&) { failedWith(a, "task not found: make:nothing"); });

  add("run_tests")
      .call("run_tests", R"({"component_id": "${component:py}"})",
            [](const toolAnswer& a, ctx& c) {
              const Json result = finishedJob(a, "tests");
              EXPECT_EQ(result["total"], 1);
              EXPECT_EQ(result["failed"], 0);
              EXPECT_EQ(result["tasks"][0]["path"], c.fixture.pythonPath().string());
              EXPECT_THAT(result["tasks"][0].value("stdout", ""), HasSubstr("2 passed"));
            })
      .call("run_tests", R"({"component_id": "${component:go}", "filter": "TestAdd"})",
            [](const toolAnswer& a, ctx&) {
              const Json result = finishedJob(a, "tests");
              EXPECT_EQ(result["total"], 2);
              EXPECT_EQ(result["passed"], 2);
              EXPECT_EQ(result["tasks"][0]["args"], Json::parse(R"(["test", "-v", "-run", "TestAdd", "./..."])"));
              EXPECT_THAT(result["tasks"][0].value("stdout", ""), HasSubstr("ok  \texample.com/calc"));
            })
      .call("run_tests", R"({"component_id": "${component:web}"})",
            [](const toolAnswer& a, ctx&) {
              const Json result = finishedJob(a, "tests");
              EXPECT_EQ(result["passed"], 1);
              EXPECT_THAT(result["tasks"][0].value("stdout", ""), HasSubstr("# pass 1"));
              EXPECT_EQ(result["tests"]["passed"], 1);
            })
      .call("run_tests", R"({"component_id": "${component:native}"})", [](const toolAnswer& a, ctx&) {
        failedWith(a, "no test tasks were detected for the requested component");
      });

  add("manage_job")
      .call("run_task", R"({"task_id": "${task:Make default target}"})",
            [](const toolAnswer& a, ctx&) { finishedJob(a, "task"); })
      .call("manage_job", R"({"action": "status", "job_id": "${job}"})",
            [](const toolAnswer& a, ctx& c) {
              EXPECT_EQ(finishedJob(a, "task")["stdout"], "built\n");
              EXPECT_EQ(a.data["job_id"], c.job);
            })
      .call("manage_job", R"({"action": "logs", "job_id": "${job}", "log_cursor": 0})",
            [](const toolAnswer& a, ctx&) {
              const Json& logs = succeeded(a);
              const std::string log = logs.value("log", "");
              EXPECT_THAT(log, HasSubstr("run /usr/bin/make\nbuilt\n"));
              EXPECT_EQ(logs["log_cursor"], log.size());
            })
      .call("manage_job", R"({"action": "cancel", "job_id": "no-such-job"})",
            [](const toolAnswer& a, ctx&) { failedWith(a, "running job not found: no-such-job"); });

  add("inspect_vcs")
      .call("inspect_vcs", R"({"action": "status"})",
            [](const toolAnswer& a, ctx&) {
              const Json& entries = succeeded(a)["entries"];
              EXPECT_EQ(entriesLike(entries, {{"kind", "1"}, {"path", "go/calc.go"}, {"xy", ".M"}}).size(), 1u)
                  << a.shown;
              EXPECT_EQ(entriesLike(entries, {{"kind", "?"}, {"path", "NOTES.md"}}).size(), 1u) << a.shown;
              EXPECT_EQ(entriesLike(entries, {{"value", "branch.head main"}}).size(), 1u) << a.shown;
            })
      .call("inspect_vcs", R"({"action": "log", "limit": 5})",
            [](const toolAnswer& a, ctx& c) {
              const Json& log = succeeded(a);
              EXPECT_EQ(namesOf(log["commits"], "subject"),
                        (std::vector<std::string>{"Describe the fixture", "Add the projects"}));
              EXPECT_EQ(log["commits"][0]["author"], "Fixture Author");
              EXPECT_EQ(log["commits"][0].value("hash", "") + "\n", c.fixture.git({"rev-parse", "HEAD"}));
            })
      .call("inspect_vcs", R"({"action": "diff"})",
            [](const toolAnswer& a, ctx&) {
              EXPECT_THAT(succeeded(a).value("stdout", ""), HasSubstr("+++ b/go/calc.go\n"));
              EXPECT_THAT(a.data.value("stdout", ""), HasSubstr("\n+// changed\n"));
            })
      .call("inspect_vcs", R"({"action": "blame", "paths": ["README.md"]})", [](const toolAnswer& a, ctx&) {
        EXPECT_THAT(succeeded(a).value("stdout", ""), HasSubstr("summary Describe the fixture\n"));
        EXPECT_THAT(a.data.value("stdout", ""), HasSubstr("\tFive projects in one repository.\n"));
      });

  add("apply_vcs_action")
      .call("apply_vcs_action", R"({"action": "stage", "paths": ["NOTES.md"], "dry_run": false})",
            [](const toolAnswer& a, ctx& c) {
              EXPECT_EQ(succeeded(a)["args"], Json::parse(R"(["add", "--", "NOTES.md"])"));
              EXPECT_EQ(a.data["exit_code"], 0);
              EXPECT_EQ(c.fixture.git({"diff", "--cached", "--name-only"}), "NOTES.md\n");
            })
      .call("apply_vcs_action", R"({"action": "commit", "message": "Add notes", "dry_run": false})",
            [](const toolAnswer& a, ctx& c) {
              EXPECT_EQ(succeeded(a)["exit_code"], 0) << a.shown;
              EXPECT_EQ(c.fixture.git({"log", "-1", "--format=%s %an"}), "Add notes Fixture Author\n");
              // Only what was staged went in.
              EXPECT_EQ(c.fixture.git({"status", "--porcelain"}), " M go/calc.go\n");
            })
      .call("apply_vcs_action", R"({"action": "create_branch", "target": "feature/next"})",
            [](const toolAnswer& a, ctx& c) {
              EXPECT_EQ(succeeded(a)["dry_run"], true);
              EXPECT_EQ(a.data["args"], Json::parse(R"(["switch", "-c", "feature/next"])"));
              EXPECT_EQ(c.fixture.git({"branch", "--list", "feature/next"}), "");
            });

  add("manage_dependencies")
      .call("manage_dependencies", R"({"action": "list", "component_id": "${component:go}", "background": false})",
            [](const toolAnswer& a, ctx&) {
              const Json result = finishedJob(a, "dependencies");
              EXPECT_EQ(result["failed"], 0);
              ASSERT_EQ(result["results"].size(), 1u) << a.shown;
              EXPECT_EQ(result["results"][0]["args"], Json::parse(R"(["list", "-m", "-json", "all"])"));
              EXPECT_THAT(result["results"][0].value("stdout", ""), HasSubstr("\"Path\": \"example.com/calc\""));
            })
      .call("manage_dependencies", R"({"action": "list", "component_id": "${component:py}", "background": false})",
            [](const toolAnswer& a, ctx&) {
              const Json result = finishedJob(a, "dependencies");
              EXPECT_EQ(result["results"][0]["args"], Json::parse(R"(["-m", "pip", "list", "--format=json"])"));
              auto listed = base::parseJson(result["results"][0].value("stdout", ""));
              ASSERT_TRUE(listed.ok()) << a.shown;
              EXPECT_EQ(entriesLike(*listed, {{"name", "pytest"}}).size(), 1u);
            })
      // Writing actions are plans unless asked otherwise.
      .call("manage_dependencies",
            R"({"action": "add", "component_id": "${component:web}", "packages": ["left-pad@1.3.0"]})",
            [](const toolAnswer& a, ctx& c) {
              const Json& plan = succeeded(a);
              EXPECT_EQ(plan["dry_run"], true);
              ASSERT_EQ(plan["plans"].size(), 1u) << a.shown;
              EXPECT_EQ(plan["plans"][0]["command"], "npm");
              EXPECT_THAT(plan["plans"][0]["args"].get<std::vector<std::string>>(),
                          ::testing::Contains("left-pad@1.3.0"));
              EXPECT_THAT(c.fixture.read("web/package.json"), ::testing::Not(HasSubstr("left-pad")));
            });

  add("run_quality_scan", "go").call("run_quality_scan", R"({"background": false})", [](const toolAnswer& a, ctx&) {
    const Json result = finishedJob(a, "quality_scan");
    // go vet's finding is reported; findings do not fail the gate.
    auto vet = entriesLike(result["diagnostics"]["diagnostics"], {{"source", "go-vet"}, {"path", "shout.go"}});
    ASSERT_EQ(vet.size(), 1u) << a.shown;
    EXPECT_THAT(vet[0].value("message", ""), HasSubstr("unreachable code"));
    EXPECT_EQ(result["tests"]["failed"], 0);
    EXPECT_EQ(namesOf(result["tests"]["tasks"]), (std::vector<std::string>{"Go test", "Go race test"}));
  });

  add("request_api")
      .call("request_api",
            R"({"method": "POST", "url": "${url}/echo?x=1", "headers": {"X-Probe": "fixture"}, "body": "ping"})",
            [](const toolAnswer& a, ctx& c) {
              const Json& response = succeeded(a);
              EXPECT_EQ(response["status_code"], 201);
              EXPECT_EQ(response["status"], "201 Created");
              EXPECT_EQ(response["body"], "pong:ping");
              EXPECT_EQ(response["headers"]["X-Reply"], Json::array({"yes"}));
              EXPECT_EQ(response["request"]["method"], "POST");
              auto seen = c.fixture.server().requests();
              ASSERT_EQ(seen.size(), 1u);
              EXPECT_EQ(seen[0].method, "POST");
              EXPECT_EQ(seen[0].target, "/echo?x=1");
              EXPECT_EQ(seen[0].header("X-Probe"), "fixture");
              EXPECT_EQ(seen[0].body, "ping");
            })
      .call("request_api", R"({"url": "ftp://127.0.0.1/file"})", [](const toolAnswer& a, ctx& c) {
        failedWith(a, "url must be an absolute http or https URL");
        EXPECT_EQ(c.fixture.server().requests().size(), 1u);
      });

  add("run_utility")
      // Numbers keep their exact value.
      .call("run_utility",
            R"({"domain": "json", "operation": "minify", "input": "{\"id\": 123456789012345678, \"x\": 1.0}"})",
            [](const toolAnswer& a, ctx&) { EXPECT_EQ(succeeded(a)["output"], R"({"id":123456789012345678,"x":1})"); })
      .call("run_utility", R"({"domain": "base64", "operation": "decode", "input": "ZGV2ZWxvcGVyIHRvb2xz"})",
            [](const toolAnswer& a, ctx&) { EXPECT_EQ(succeeded(a)["output"], "developer tools"); })
      .call(
          "run_utility",
          R"json({"domain": "regex", "operation": "find", "input": "a1 b22", "options": {"pattern": "[a-z]([0-9]+)"}})json",
          [](const toolAnswer& a, ctx&) {
            EXPECT_EQ(succeeded(a)["output"], Json::parse(R"([["a1", "1"], ["b22", "22"]])"));
          })
      .call("run_utility", R"({"domain": "nope", "operation": "x"})",
            [](const toolAnswer& a, ctx&) { failedWith(a, "unsupported utility domain \"nope\""); });

  add("configure_automation")
      .call("configure_automation", R"({"mode": "blocking", "notification_policy": "problems", "debounce_ms": 120})",
            [](const toolAnswer& a, ctx&) {
              const Json& status = succeeded(a);
              EXPECT_EQ(status["mode"], "blocking");
              EXPECT_EQ(status["notification_policy"], "problems");
              EXPECT_EQ(status["debounce_ms"], 120);
              EXPECT_EQ(status["enabled"], true);
              EXPECT_EQ(status["registered_hooks"].size(), 3u);
            })
      .call("configure_automation", R"({"action": "disable"})",
            [](const toolAnswer& a, ctx&) {
              EXPECT_EQ(succeeded(a)["enabled"], false);
              EXPECT_TRUE(a.data["registered_hooks"].empty()) << a.shown;
            })
      .call("configure_automation", R"({"debounce_ms": 49})",
            [](const toolAnswer& a, ctx&) { failedWith(a, "debounce_ms must be between 50 and 5000"); });

  add("automation_status").call("automation_status", "{}", [](const toolAnswer& a, ctx&) {
    const Json& status = succeeded(a);
    EXPECT_EQ(status["enabled"], true);
    EXPECT_EQ(status["mode"], "background");
    EXPECT_EQ(status["notification_policy"], "changes");
    EXPECT_EQ(status["debounce_ms"], 350);
    EXPECT_EQ(status["watching"], false);
    EXPECT_EQ(status["pending_changes"], 0);
    EXPECT_EQ(status["registered_hooks"],
              Json::parse(R"(["edit-file-check", "file-writer-check", "write-file-check"])"));
  });

  return cases;
}

// The tool names the table calls.
inline std::vector<std::string> toolsCalled() {
  std::vector<std::string> names;
  for (const toolCase& c : allToolCases()) {
    for (const callStep& s : c.steps) {
      if (std::find(names.begin(), names.end(), s.tool) == names.end()) names.push_back(s.tool);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace toolcases
