// Reloads and the snapshot features see: a reload replaces the store and job
// manager but keeps the open workspace; an unload clears everything; a
// snapshot taken before a reload keeps the objects of its own load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "devtools/app/application.h"

namespace devtools {
namespace {

class ApplicationReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("app-reload-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "project");
    std::ofstream(root_ / "project" / "go.mod") << "module example.com/x\n";
    app_ = developerToolsApplication::newDeveloperToolsApplication();
  }
  void TearDown() override {
    app_->OnUnload(base::background()).ignore();
    std::filesystem::remove_all(root_);
  }
  // No host runs here to register the post-edit hooks with.
  base::Json config(const std::string& dir) {
    return base::Json::object(
        {{"data_dir", (root_ / dir).string()}, {"auto_checks", false}, {"auto_install_dependencies", false}});
  }

  std::filesystem::path root_;
  std::shared_ptr<developerToolsApplication> app_;
};

TEST_F(ApplicationReloadTest, ReloadKeepsTheOpenWorkspaceAndOldSnapshotsKeepTheirLoad) {
  ASSERT_FALSE(app_->OnLoad(base::background(), config("one")));
  auto opened = app_->Execute(base::background(), "open_workspace",
                              base::Json::object({{"root", (root_ / "project").string()}}));
  ASSERT_TRUE(opened.value && opened.value->Success) << opened.error.text();
  const std::string workspaceID = app_->workspaceID();
  ASSERT_FALSE(workspaceID.empty());
  const std::shared_ptr<const loadedState> before = app_->services()->snapshot();

  ASSERT_FALSE(app_->OnLoad(base::background(), config("two")));
  const std::shared_ptr<const loadedState> after = app_->services()->snapshot();
  EXPECT_EQ(app_->workspaceID(), workspaceID);
  ASSERT_TRUE(after->workspace);
  EXPECT_EQ(after->workspace, before->workspace);
  EXPECT_NE(after->store, before->store);
  EXPECT_NE(after->jobs, before->jobs);
  EXPECT_EQ(after->store->dataDir(), (root_ / "two").string());
  // The earlier snapshot still names its own (now closed) store.
  EXPECT_EQ(before->store->dataDir(), (root_ / "one").string());
  EXPECT_TRUE(before->store->settingValue("max_parallel_jobs").error());
  EXPECT_TRUE(before->service->done());
  EXPECT_FALSE(after->service->done());

  ASSERT_FALSE(app_->OnUnload(base::background()));
  const std::shared_ptr<const loadedState> unloaded = app_->services()->snapshot();
  EXPECT_FALSE(unloaded->store);
  EXPECT_FALSE(unloaded->jobs);
  EXPECT_FALSE(unloaded->workspace);
  EXPECT_TRUE(after->service->done());
  // Opening a workspace needs a load.
  auto refused = app_->Execute(base::background(), "open_workspace",
                               base::Json::object({{"root", (root_ / "project").string()}}));
  ASSERT_FALSE(refused.value);
  EXPECT_EQ(refused.error.text(), "developer tools storage is not loaded");
}

}  // namespace
}  // namespace devtools
