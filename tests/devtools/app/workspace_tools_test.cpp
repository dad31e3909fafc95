// open_workspace and inspect_workspace through the application object, on
// fixture trees in a temporary directory with a real store.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "devtools/app/application.h"
#include "devtools/workspace/workspace_records.h"

namespace devtools {
namespace {

class WorkspaceToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ws-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "project");
    write("project/go.mod", "module example.com/x\n");
    write("project/main.go", "package main\n");
    app_ = developerToolsApplication::newDeveloperToolsApplication();
    // No host runs here to register the post-edit hooks with.
    ASSERT_FALSE(app_->OnLoad(base::background(),
                              base::Json::object({{"data_dir", (dir_ / "data").string()},
                                                 {"auto_checks", false},
                                                 {"auto_install_dependencies", false}})));
  }
  void TearDown() override {
    app_->OnUnload(base::background()).ignore();
    std::filesystem::remove_all(dir_);
  }

  void write(const std::string& relative, const std::string& content) {
    std::filesystem::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative) << content;
  }

  pluginsdk::ToolOutcome call(const std::string& tool, const base::Json& args) {
    return app_->Execute(base::background(), tool, args);
  }

  base::Json data(const pluginsdk::ToolOutcome& outcome) {
    EXPECT_FALSE(outcome.error) << outcome.error.text();
    EXPECT_TRUE(outcome.value && outcome.value->Success);
    if (!outcome.value || !outcome.value->Data) return base::Json();
    // Read as the host would: records inside the result arrive as objects.
    auto text = base::encodeJson(*outcome.value->Data);
    EXPECT_TRUE(text.ok());
    auto parsed = base::parseJson(text.ok() ? *text : "null");
    EXPECT_TRUE(parsed.ok());
    return parsed.ok() ? *parsed : base::Json();
  }

  std::filesystem::path dir_;
  std::shared_ptr<developerToolsApplication> app_;
};

TEST_F(WorkspaceToolsTest, OpeningTwiceRaisesTheGeneration) {
  auto first = data(call("open_workspace", base::Json::object({{"root", (dir_ / "project").string()}})));
  auto second = data(call("open_workspace", base::Json::object({{"root", (dir_ / "project" / ".").string()}})));
  EXPECT_EQ(first["workspace"]["generation"], 1.0);
  EXPECT_EQ(second["workspace"]["generation"], 2.0);
  EXPECT_EQ(first["workspace"]["id"], second["workspace"]["id"]);
  EXPECT_EQ(second["workspace"]["root"], (dir_ / "project").string());
  EXPECT_EQ(second["workspace"]["languages"], base::Json::array({"go"}));
  size_t tasks = second["workspace"]["tasks"].size();
  EXPECT_EQ(second["message"], fmt::format("Workspace opened with 1 components and {} tasks.", tasks));
  EXPECT_TRUE(second["hooks"].contains("enabled"));
  EXPECT_EQ(app_->workspaceID(), second["workspace"]["id"]);
  // The stored row holds the second generation.
  auto row = workspaceRecordByID(**app_->currentStore(), app_->workspaceID());
  ASSERT_TRUE(row.ok());
  EXPECT_EQ(row->Generation, 2);
}

TEST_F(WorkspaceToolsTest, RootsResolveHomeAndSymbolicLinks) {
  std::filesystem::create_directory_symlink(dir_ / "project", dir_ / "link");
  auto viaLink = data(call("open_workspace", base::Json::object({{"root", (dir_ / "link").string()}})));
  EXPECT_EQ(viaLink["workspace"]["root"], (dir_ / "project").string());

  const char* oldHome = std::getenv("HOME");
  std::string saved = oldHome ? oldHome : "";
  ::setenv("HOME", dir_.c_str(), 1);
  auto viaHome = call("open_workspace", base::Json::object({{"root", "~/project"}}));
  ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(data(viaHome)["workspace"]["root"], (dir_ / "project").string());
}

TEST_F(WorkspaceToolsTest, Failures) {
  struct Case {
    std::string tool;
    base::Json args;
    std::string want;
  };
  write("plain.txt", "x");
  const std::vector<Case> cases = {
      {"inspect_workspace", base::Json::object(), "no workspace is open; call open_workspace with the project root"},
      {"open_workspace", base::Json::object({{"root", (dir_ / "plain.txt").string()}}),
       "workspace root is not a directory: " + (dir_ / "plain.txt").string()},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.tool, c.args).error.text(), c.want);
  auto missing = call("open_workspace", base::Json::object({{"root", (dir_ / "missing").string()}}));
  EXPECT_EQ(missing.error.text().rfind("resolve workspace root: ", 0), 0u) << missing.error.text();

  data(call("open_workspace", base::Json::object({{"root", (dir_ / "project").string()}})));
  EXPECT_EQ(call("inspect_workspace", base::Json::object({{"section", "Tasks"}})).error.text(),
            "unsupported workspace section \"Tasks\"");
}

TEST_F(WorkspaceToolsTest, Sections) {
  auto opened = data(call("open_workspace", base::Json::object({{"root", (dir_ / "project").string()}})));
  std::string componentID = opened["workspace"]["components"][0]["id"];

  auto components = data(call("inspect_workspace", base::Json::object({{"section", "components"}, {"component_id", componentID}})));
  EXPECT_EQ(components["components"].size(), 1u);
  auto none = data(call("inspect_workspace", base::Json::object({{"section", "components"}, {"component_id", "nope"}})));
  EXPECT_TRUE(none["components"].is_null() || none["components"].empty());

  auto tasks = data(call("inspect_workspace", base::Json::object({{"section", "tasks"}, {"component_id", componentID}})));
  for (const auto& t : tasks["tasks"]) EXPECT_EQ(t["component_id"], componentID);

  auto toolchains = data(call("inspect_workspace", base::Json::object({{"section", "toolchains"}})));
  std::vector<std::string> names;
  for (const auto& d : toolchains["dependencies"]) names.push_back(d["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"git", "go", "goimports", "gopls", "rg"}));

  auto settings = data(call("inspect_workspace", base::Json::object({{"section", "settings"}})));
  EXPECT_TRUE(settings.contains("database_path"));
  EXPECT_EQ(settings["max_parallel_jobs"], 4.0);

  auto diagnostics = data(call("inspect_workspace", base::Json::object({{"section", "diagnostics"}})));
  EXPECT_TRUE(diagnostics["diagnostics"].is_null());

  write("project/web/package.json", R"({"scripts":{"test":"vitest"}})");
  auto refreshed = data(call("inspect_workspace", base::Json::object({{"refresh", true}})));
  EXPECT_EQ(refreshed["workspace"]["generation"], 2.0);
  EXPECT_EQ(refreshed["workspace"]["components"].size(), 2u);
}

// Opening registers the post-edit hooks with the host; without one the
// tool fails with that error, and the workspace is open and saved anyway.
TEST_F(WorkspaceToolsTest, OpeningWithoutAHostToRegisterHooksWithFailsButOpens) {
  auto app = developerToolsApplication::newDeveloperToolsApplication();
  ASSERT_FALSE(app->OnLoad(base::background(), base::Json::object({{"data_dir", (dir_ / "data4").string()}, {"auto_install_dependencies", false}})));
  auto opened = app->Execute(base::background(), "open_workspace",
                             base::Json::object({{"root", (dir_ / "project").string()}}));
  const std::string error = opened.error ? opened.error.text() : opened.value ? opened.value->Error : "";
  EXPECT_FALSE(opened.value && opened.value->Success);
  EXPECT_NE(error.find("not bound"), std::string::npos) << error;
  auto workspace = app->currentWorkspace();
  ASSERT_TRUE(workspace.ok());
  EXPECT_EQ(workspace->Root, (dir_ / "project").string());
  ASSERT_FALSE(app->OnUnload(base::background()));
}

TEST_F(WorkspaceToolsTest, LoadConfigurationOpensTheWorkspaceRoot) {
  auto app = developerToolsApplication::newDeveloperToolsApplication();
  ASSERT_FALSE(app->OnLoad(base::background(), base::Json::object({{"data_dir", (dir_ / "data2").string()},
                                                                   {"auto_install_dependencies", false},
                                                                   {"workspace_root", (dir_ / "project").string()}})));
  auto workspace = app->currentWorkspace();
  ASSERT_TRUE(workspace.ok());
  EXPECT_EQ(workspace->Root, (dir_ / "project").string());
  EXPECT_EQ(workspace->Generation, 1);
  // The post-edit hooks joined the registry; the load's answer registers
  // them with the host.
  std::vector<std::string> hooks;
  for (const auto& def : app->GetHooks()) hooks.push_back(def.ID + "/" + def.ToolName);
  std::sort(hooks.begin(), hooks.end());
  EXPECT_EQ(hooks, (std::vector<std::string>{"edit-file-check/edit_file", "file-writer-check/file_writer",
                                             "write-file-check/write_file"}));
  ASSERT_FALSE(app->OnUnload(base::background()));
  EXPECT_FALSE(app->currentWorkspace().ok());

  // A root that cannot be opened fails the load and leaves nothing loaded.
  base::Error err = app->OnLoad(base::background(), base::Json::object({{"data_dir", (dir_ / "data3").string()},
                                                                       {"workspace_root", (dir_ / "missing").string()}}));
  ASSERT_TRUE(err);
  EXPECT_EQ(app->currentStore().error().text(), "developer tools storage is not loaded");
  EXPECT_EQ(app->currentJobManager().error().text(), "developer tools job manager is not loaded");
}

}  // namespace
}  // namespace devtools
