// manage_dependencies over real projects: selection and its messages, dry
// runs that start nothing, the per-action background default, real npm and
// go commands (offline), a missing govulncheck and a component whose
// directory went away.
#include <gtest/gtest.h>

#include <filesystem>

#include "devtools/projectdeps/dependency_fixture.h"
#include "devtools/projectdeps/dependency_operations.h"

namespace projectdepstest {
namespace {

using base::Json;

// An npm stand-in: it waits while a file named "hold" is in its directory,
// then records its arguments in ran.log and says what it ran.
const char* npmStandIn =
    "#!/bin/sh\n"
    "while [ -e hold ]; do sleep 0.05; done\n"
    "echo \"$*\" >> ran.log\n"
    "echo \"stand-in $*\"\n";

bool stillGoing(const Json& snapshot) {
  const std::string status = snapshot.value("status", "");
  return status == "queued" || status == "running";
}

TEST(DependencyToolDefinitionTest, DeclaresWhatItsDecodingReads) {
  auto tools = devtools::projectDependencyTools(std::make_shared<devtools::testing::testServices>());
  ASSERT_EQ(tools.size(), 1u);
  const auto& definition = tools[0].definition;
  EXPECT_EQ(definition.Name, "manage_dependencies");
  std::vector<std::string> names;
  for (const auto& param : definition.Parameters) names.push_back(param.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"action", "component_id", "packages", "dry_run", "background"}));
  EXPECT_EQ(definition.Parameters[4].Default, Json(true));
  for (const Json& args : {Json::object(), Json(nullptr), Json::object({{"background", false}, {"packages", "x"}}),
                           Json::object({{"background", {true}}, {"dry_run", "no"}})}) {
    EXPECT_FALSE(tools[0].checkDecoding(args)) << args.dump();
  }
}

TEST_F(dependencyToolsTest, AnOmittedActionListsInTheBackground) {
  npmProject("");
  localStandin("", "npm", npmStandIn);
  write("hold", "");
  load();
  auto started = manage(Json::object());
  ASSERT_EQ(started.error, "");
  // The stand-in cannot finish while "hold" exists: the call came back first.
  EXPECT_TRUE(stillGoing(started.data)) << started.data.dump();
  EXPECT_EQ(started.data["kind"], "dependencies");
  EXPECT_EQ(started.data["workspace_id"], app_->workspaceID());
  EXPECT_TRUE(started.data.contains("log"));
  std::filesystem::remove(path("hold"));

  Json done = ended(started.data["job_id"].get<std::string>());
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  const Json expected = Json::parse(R"({"action": "list", "dry_run": false, "failed": 0, "results": [
      {"component_id": ")" + componentID("", "npm") + R"(", "command": "npm", "args": ["list", "--json"],
       "stdout": "stand-in list --json\n", "stderr": "", "exit_code": 0}]})");
  EXPECT_EQ(done["result"], expected);
  EXPECT_EQ(done["progress"], 1.0);
  EXPECT_EQ(done["total"], 1.0);
  EXPECT_EQ(done["message"], "Completed 1 of 1 dependency operations");
  EXPECT_NE(done["log"].get<std::string>().find("node_modules/.bin/npm list --json"), std::string::npos) << done["log"];
  EXPECT_EQ(fileText(path("ran.log")), "list --json\n");
}

TEST_F(dependencyToolsTest, WriteActionsOnlyPlanUntilDryRunIsFalse) {
  npmProject("");
  localStandin("", "npm", npmStandIn);
  load();
  const std::string id = componentID("", "npm");
  struct {
    std::string action;
    Json dryRun;
    std::string subcommand;
  } cases[] = {
      {"add", nullptr, "install"},
      {"remove", true, "uninstall"},
      {"update", "true", "update"},
  };
  for (const auto& c : cases) {
    Json args = Json::object({{"action", c.action}, {"packages", {"left-pad-fixture@1.0.0", "is-number"}}});
    if (!c.dryRun.is_null()) args["dry_run"] = c.dryRun;
    auto planned = manage(args);
    ASSERT_EQ(planned.error, "") << c.action;
    EXPECT_EQ(planned.data, Json::parse(R"({"action": ")" + c.action + R"(", "dry_run": true, "plans": [
        {"component_id": ")" + id + R"(", "command": "npm", "args": [")" + c.subcommand +
                                        R"(", "left-pad-fixture@1.0.0", "is-number"]}]})"));
  }
  EXPECT_EQ(jobCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path("ran.log")));
  EXPECT_EQ(fileText(path("package.json")), fixtureManifest);

  // Without "background" a write waits for its job.
  auto ran = manage(Json::object({{"action", "add"}, {"packages", {"is-number@7.0.0"}}, {"dry_run", false}}));
  ASSERT_EQ(ran.error, "");
  EXPECT_EQ(ran.data["status"], "succeeded") << ran.data.dump();
  EXPECT_EQ(ran.data["result"]["results"][0]["args"], Json::parse(R"(["install", "is-number@7.0.0"])"));
  EXPECT_EQ(ran.data["result"]["dry_run"], false);
  EXPECT_EQ(fileText(path("ran.log")), "install is-number@7.0.0\n");

  // In the background it comes back at once.
  write("hold", "");
  auto queued = manage(Json::object(
      {{"action", "update"}, {"packages", {"is-number"}}, {"dry_run", false}, {"background", true}}));
  ASSERT_EQ(queued.error, "");
  EXPECT_TRUE(stillGoing(queued.data)) << queued.data.dump();
  std::filesystem::remove(path("hold"));
  EXPECT_EQ(ended(queued.data["job_id"].get<std::string>())["status"], "succeeded");
  EXPECT_EQ(fileText(path("ran.log")), "install is-number@7.0.0\nupdate is-number\n");
}

TEST_F(dependencyToolsTest, ReadActionsRunWhateverDryRunSaysAndWaitWhenAsked) {
  npmProject("");
  localStandin("", "npm", npmStandIn);
  load();
  auto ran = manage(Json::object({{"action", "outdated"}, {"dry_run", true}, {"background", false}}));
  ASSERT_EQ(ran.error, "");
  EXPECT_EQ(ran.data["status"], "succeeded") << ran.data.dump();
  EXPECT_EQ(ran.data["result"]["dry_run"], false);
  EXPECT_EQ(fileText(path("ran.log")), "outdated --json\n");
}

TEST_F(dependencyToolsTest, WritesInAWorkspaceOfSeveralComponentsNeedOne) {
  goModule("", "example.com/m");
  npmProject("web");
  load();
  auto unnamed = manage(Json::object({{"action", "add"}, {"packages", {"is-number"}}}));
  EXPECT_EQ(unnamed.error, "dependency write operations require exactly one component_id");

  auto web = manage(Json::object(
      {{"action", "add"}, {"packages", {"is-number"}}, {"component_id", " " + componentID("web", "npm") + " "}}));
  ASSERT_EQ(web.error, "");
  EXPECT_EQ(web.data["plans"], Json::parse(R"([{"component_id": ")" + componentID("web", "npm") +
                                           R"(", "command": "npm", "args": ["install", "is-number"]}])"));
  auto go = manage(Json::object(
      {{"action", "update"}, {"packages", {"golang.org/x/text"}}, {"component_id", componentID("", "go")}}));
  ASSERT_EQ(go.error, "");
  EXPECT_EQ(go.data["plans"], Json::parse(R"([{"component_id": ")" + componentID("", "go") +
                                          R"(", "command": "go", "args": ["get", "-u", "golang.org/x/text"]}])"));
  EXPECT_EQ(jobCount(), 0u);
}

TEST_F(dependencyToolsTest, AWriteInAWorkspaceOfOneComponentPlansForIt) {
  write("pyproject.toml", "[tool.poetry]\nname = \"svc\"\n");
  load();
  auto planned = manage(Json::object({{"action", "remove"}, {"packages", {"requests"}}}));
  ASSERT_EQ(planned.error, "");
  EXPECT_EQ(planned.data["plans"], Json::parse(R"([{"component_id": ")" + componentID("", "poetry") +
                                               R"(", "command": "python",
                                               "args": ["-m", "pip", "uninstall", "-y", "requests"]}])"));
}

TEST_F(dependencyToolsTest, SelectionAndArgumentErrorsStartNothing) {
  goModule("", "example.com/m");
  npmProject("web");
  localStandin("web", "npm", npmStandIn);
  load();
  const std::string web = componentID("web", "npm");
  const std::string go = componentID("", "go");
  const std::string unsupported = " is not supported by the selected components";
  struct {
    Json args;
    std::string error;
  } cases[] = {
      {Json::object({{"component_id", "0123456789abcdef"}}), "no matching component"},
      {Json::object({{"component_id", "WEB"}}), "no matching component"},
      // Selection comes before the packages are read, and they before the
      // count of components a write needs.
      {Json::object({{"component_id", "0123456789abcdef"}, {"packages", "x"}}), "no matching component"},
      {Json::object({{"packages", "is-number"}}), "packages must be an array of strings"},
      {Json::object({{"action", "add"}, {"packages", Json::object({{"name", "x"}})}}),
       "packages must be an array of strings"},
      {Json::object({{"action", "install"}, {"packages", {"is-number"}}}), "dependency action install" + unsupported},
      {Json::object({{"action", "List"}}), "dependency action List" + unsupported},
      {Json::object({{"action", "remove"}, {"component_id", go}, {"packages", {"golang.org/x/text"}}}),
       "dependency action remove" + unsupported},
      {Json::object({{"action", "why"}}), "dependency action why" + unsupported},
      {Json::object({{"action", "why"}, {"packages", {"left-pad-fixture", "is-number"}}}),
       "dependency action why" + unsupported},
      {Json::object({{"action", "list"}, {"packages", {"--global"}}}), "dependency action list" + unsupported},
  };
  for (const auto& c : cases) EXPECT_EQ(manage(c.args).error, c.error) << c.args.dump();

  // Nothing a package manager would take for an option or a place to
  // install from reaches it, dry run or not. (Spaces and line ends around a
  // package are trimmed by the argument reader; inside one they stay.)
  const std::vector<std::string> hostile = {
      "--global",        "-g",         "left-pad\n--global", std::string("left-pad\0-g", 11), "left-pad\r-g",
      "file:../outside", "../outside", "/etc/passwd",        "git+https://127.0.0.1:1/x.git",   "user/repo",
      "left-pad.tgz",    "~/outside",
  };
  for (const auto& package : hostile) {
    for (bool dryRun : {true, false}) {
      auto refused = manage(Json::object(
          {{"action", "add"}, {"component_id", web}, {"packages", {package}}, {"dry_run", dryRun}}));
      EXPECT_EQ(refused.error, "dependency action add" + unsupported) << package;
    }
  }
  EXPECT_EQ(jobCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path("web/ran.log")));
}

TEST_F(dependencyToolsTest, WithoutAWorkspaceTheCallFails) {
  app_ = diagnosticstest::newHarness();
  offerMore(*app_);
  ASSERT_FALSE(app_->OnLoad(base::background(), Json::object({{"data_dir", data_}})));
  EXPECT_EQ(manage(Json::object()).error, "no workspace is open; call open_workspace with the project root");
}

TEST_F(dependencyToolsTest, NpmListsAndExplainsAnInstalledPackage) {
  npmProject("");
  load();
  for (const char* action : {"list", "tree"}) {
    auto listed = manage(Json::object({{"action", action}, {"background", false}}));
    ASSERT_EQ(listed.error, "");
    ASSERT_EQ(listed.data["status"], "succeeded") << listed.data.dump();
    const Json& record = listed.data["result"]["results"][0];
    EXPECT_EQ(record["command"], "npm");
    EXPECT_EQ(record["args"], Json::parse(R"(["list", "--json"])"));
    EXPECT_EQ(record["exit_code"], 0.0);
    EXPECT_FALSE(record.contains("error"));
    const Json tree = Json::parse(record["stdout"].get<std::string>());
    EXPECT_EQ(tree["dependencies"]["left-pad-fixture"]["version"], "1.0.0") << tree.dump();
  }

  auto why = manage(Json::object({{"action", "why"}, {"packages", {"left-pad-fixture"}}, {"background", false}}));
  ASSERT_EQ(why.error, "");
  ASSERT_EQ(why.data["status"], "succeeded") << why.data.dump();
  EXPECT_EQ(why.data["result"]["results"][0]["args"], Json::parse(R"(["why", "left-pad-fixture"])"));
  const std::string reasons = why.data["result"]["results"][0]["stdout"].get<std::string>();
  EXPECT_NE(reasons.find("left-pad-fixture@1.0.0"), std::string::npos) << reasons;
  EXPECT_NE(reasons.find("from the root project"), std::string::npos) << reasons;
  EXPECT_NE(why.data["log"].get<std::string>().find("why left-pad-fixture"), std::string::npos);
}

TEST_F(dependencyToolsTest, NpmUninstallsWhenDryRunIsFalse) {
  npmProject("");
  load();
  auto removed = manage(Json::object({{"action", "remove"}, {"packages", {"left-pad-fixture"}}, {"dry_run", false}}));
  ASSERT_EQ(removed.error, "");
  ASSERT_EQ(removed.data["status"], "succeeded") << removed.data.dump();
  EXPECT_EQ(removed.data["result"]["results"][0]["args"], Json::parse(R"(["uninstall", "left-pad-fixture"])"));
  EXPECT_FALSE(Json::parse(fileText(path("package.json"))).contains("dependencies"));
  EXPECT_FALSE(std::filesystem::exists(path("node_modules/left-pad-fixture")));
}

TEST_F(dependencyToolsTest, AGoModuleWithoutRequirementsListsItself) {
  goModule("", "example.com/deps");
  load();
  auto listed = manage(Json::object({{"background", false}}));
  ASSERT_EQ(listed.error, "");
  ASSERT_EQ(listed.data["status"], "succeeded") << listed.data.dump();
  const Json& record = listed.data["result"]["results"][0];
  EXPECT_EQ(record["component_id"], componentID("", "go"));
  EXPECT_EQ(record["command"], "go");
  EXPECT_EQ(record["args"], Json::parse(R"(["list", "-m", "-json", "all"])"));
  const Json module = Json::parse(record["stdout"].get<std::string>());
  EXPECT_EQ(module["Path"], "example.com/deps");
  EXPECT_EQ(module["Main"], true);
  EXPECT_EQ(module["Dir"], root_);
}

TEST_F(dependencyToolsTest, AuditingAGoModuleWithoutGovulncheckFailsItsOperation) {
  goModule("", "example.com/deps");
  load();
  ASSERT_EQ(app_->resolveWorkspaceCommand("govulncheck", component("", "go")), "")
      << "this test needs a machine without govulncheck";
  auto started = manage(Json::object({{"action", "audit"}}));
  ASSERT_EQ(started.error, "");
  Json done = ended(started.data["job_id"].get<std::string>());
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["error"], "1 dependency operation(s) failed");
  EXPECT_EQ(done["result"], Json::parse(R"({"action": "audit", "dry_run": false, "failed": 1, "results": [
      {"component_id": ")" + componentID("", "go") + R"(", "error": "command unavailable: govulncheck"}]})"));
  EXPECT_EQ(done["progress"], 0.0);
  EXPECT_EQ(done["message"], "Running dependency operations");
}

TEST_F(dependencyToolsTest, AVanishedComponentFailsOnlyItsOwnOperation) {
  goModule("", "example.com/deps");
  npmProject("web");
  load();
  const std::string web = componentID("web", "npm");
  std::filesystem::remove_all(path("web"));
  const std::string gone = "chdir " + path("web") + ": no such file or directory";

  auto listed = manage(Json::object({{"background", false}}));
  ASSERT_EQ(listed.error, "");
  EXPECT_EQ(listed.data["status"], "failed");
  EXPECT_EQ(listed.data["error"], "1 dependency operation(s) failed");
  const Json& results = listed.data["result"]["results"];
  ASSERT_EQ(results.size(), 2u) << listed.data.dump();
  EXPECT_EQ(results[0]["component_id"], componentID("", "go"));
  EXPECT_EQ(results[0]["exit_code"], 0.0);
  EXPECT_FALSE(results[0].contains("error"));
  EXPECT_EQ(results[1]["component_id"], web);
  EXPECT_NE(results[1].value("error", "").find(gone), std::string::npos) << results[1].dump();
  EXPECT_EQ(listed.data["result"]["failed"], 1.0);

  auto removed = manage(Json::object(
      {{"action", "remove"}, {"component_id", web}, {"packages", {"left-pad-fixture"}}, {"dry_run", false}}));
  ASSERT_EQ(removed.error, "");
  EXPECT_EQ(removed.data["status"], "failed");
  EXPECT_NE(removed.data["result"]["results"][0].value("error", "").find(gone), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("web")));
}

TEST_F(dependencyToolsTest, ACancelledCallCancelsItsJob) {
  npmProject("");
  localStandin("", "npm", npmStandIn);
  write("hold", "");
  load();
  auto [ctx, cancel] = base::withCancel(base::background());
  cancel();
  EXPECT_EQ(manage(Json::object({{"background", false}}), ctx).error, "context canceled");
  auto jobs = (*app_->currentJobManager())->snapshots("dependencies", 10);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(ended(jobs[0]["job_id"].get<std::string>())["status"], "cancelled");
  EXPECT_FALSE(std::filesystem::exists(path("ran.log")));
}

TEST_F(dependencyToolsTest, APlanForAComponentTheWorkspaceDoesNotKnowFails) {
  goModule("", "example.com/deps");
  load();
  auto state = app_->services()->snapshot();
  auto jobs = app_->currentJobManager();
  ASSERT_TRUE(jobs.ok());
  const std::vector<devtools::dependencyCommandPlan> plans = {
      {"0123456789abcdef", "go", {"list", "-m", "-json", "all"}},
      {componentID("", "go"), "go", {"list", "-m", "-json", "all"}},
  };
  auto job = (*jobs)->start("dependencies", state->workspace->ID,
                            [state, plans](const base::ContextPtr& ctx, devtools::jobState& running) {
                              return devtools::runDependencyOperations(ctx, *state, running, *state->workspace,
                                                                       "list", plans);
                            });
  Json done = ended(job->snapshot(false, 0)["job_id"].get<std::string>());
  EXPECT_EQ(done["error"], "1 dependency operation(s) failed");
  EXPECT_EQ(done["result"]["results"][0],
            Json::parse(R"({"component_id": "0123456789abcdef", "error": "component not found: 0123456789abcdef"})"));
  EXPECT_EQ(done["result"]["results"][1]["exit_code"], 0.0);
}

}  // namespace
}  // namespace projectdepstest
