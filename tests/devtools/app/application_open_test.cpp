// What the application sets off around an open workspace: a load that
// opens one drops the pending checks and the watcher of the workspace it
// replaces, and opening one starts the automatic toolchain installation
// when the setting asks for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devtools/app/application.h"

namespace devtools {
namespace {

class ApplicationOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("app-open-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(project());
    std::ofstream(project() / "notes.txt") << "notes\n";
    app_ = developerToolsApplication::newDeveloperToolsApplication();
  }
  void TearDown() override {
    app_->OnUnload(base::background()).ignore();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path project() const { return dir_ / "project"; }

  // No host runs here to register the post-edit hooks with, and nothing is
  // installed unless a test asks for it.
  base::Json config(const std::string& data) const {
    return base::Json::object({{"data_dir", (dir_ / data).string()},
                               {"auto_checks", false},
                               {"auto_install_dependencies", false},
                               {"allow_system_package_manager", false}});
  }

  // A call that must succeed: its data as the host reads it.
  base::Json call(const std::string& tool, const base::Json& args) {
    auto outcome = app_->Execute(base::background(), tool, args);
    EXPECT_FALSE(outcome.error) << tool << ": " << outcome.error.text();
    if (!outcome.value) return base::Json();
    EXPECT_TRUE(outcome.value->Success) << tool << ": " << outcome.value->Error;
    return plain(outcome.value->Data.value_or(base::Json()));
  }

  // Records inside a value become the objects the host reads.
  static base::Json plain(const base::Json& value) {
    auto text = base::encodeJson(value);
    auto parsed = base::parseJson(text.ok() ? *text : "null");
    return parsed.ok() ? *parsed : base::Json();
  }

  base::Json automationStatus() { return call("automation_status", base::Json::object()); }

  std::vector<base::Json> installations() {
    auto jobs = app_->currentJobManager();
    return jobs.ok() ? (*jobs)->snapshots("dependency_install", 20) : std::vector<base::Json>{};
  }

  std::filesystem::path dir_;
  std::shared_ptr<developerToolsApplication> app_;
};

// The checks the watcher scheduled and the watcher itself belong to the
// workspace a load replaces: they go with it, at once, instead of firing
// into the new load.
TEST_F(ApplicationOpenTest, ALoadThatOpensAWorkspaceDropsTheLastOnesPendingChecksAndWatcher) {
  base::Json first = config("one");
  first["debounce_ms"] = 5000;  // the written file's check stays pending
  ASSERT_FALSE(app_->OnLoad(base::background(), first));
  call("open_workspace", base::Json::object({{"root", project().string()}, {"watch", true}}));
  ASSERT_EQ(automationStatus()["watching"], true);
  std::ofstream(project() / "notes.txt") << "changed outside\n";
  for (int i = 0; i < 1200 && automationStatus()["pending_changes"] != 1.0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(automationStatus()["pending_changes"], 1.0) << "the watcher never scheduled the written file";

  base::Json second = config("two");
  second["workspace_root"] = project().string();
  ASSERT_FALSE(app_->OnLoad(base::background(), second));
  const base::Json status = automationStatus();
  EXPECT_EQ(status["pending_changes"], 0.0) << status.dump();
  EXPECT_EQ(status["watching"], false) << status.dump();
}

// Opening a workspace installs the toolchains its languages want, in the
// background, when auto_install_dependencies is on; the job belongs to the
// workspace just opened.
TEST_F(ApplicationOpenTest, OpeningAWorkspaceStartsTheAutomaticInstallationWhenTheSettingAsks) {
  for (const bool automatic : {false, true}) {
    SCOPED_TRACE(automatic ? "installing automatically" : "not installing automatically");
    app_->OnUnload(base::background()).ignore();
    std::filesystem::remove_all(dir_ / "data");
    // The load itself installs nothing: the setting is turned on after it.
    ASSERT_FALSE(app_->OnLoad(base::background(), config("data")));
    ASSERT_TRUE(installations().empty());
    auto store = app_->currentStore();
    ASSERT_TRUE(store.ok());
    ASSERT_FALSE((*store)->setSetting("auto_install_dependencies", automatic));

    call("open_workspace", base::Json::object({{"root", project().string()}}));
    const std::vector<base::Json> started = installations();
    if (!automatic) {
      EXPECT_TRUE(started.empty()) << started.front().dump();
      continue;
    }
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["workspace_id"], app_->workspaceID());
    const std::string id = started[0]["job_id"].get<std::string>();
    base::Json done;
    for (int i = 0; i < 8; i++) {
      auto snap = (*app_->currentJobManager())->wait(id, std::chrono::seconds(30));
      ASSERT_TRUE(snap.ok());
      done = plain(*snap);
      if (done["status"] != "queued" && done["status"] != "running") break;
    }
    auto logged = (*app_->currentJobManager())->storedSnapshot(id, true, 0);
    ASSERT_TRUE(logged.ok());
    EXPECT_NE((*logged)["log"].get<std::string>().find("automatic dependency setup started after Application open"),
              std::string::npos)
        << logged->dump();
    // A workspace of no language wants only git and ripgrep; the system
    // package manager is not allowed, so nothing is installed here.
    std::vector<std::string> wanted;
    for (const auto& record : done["result"]["dependencies"]) wanted.push_back(record["name"].get<std::string>());
    EXPECT_EQ(wanted, (std::vector<std::string>{"git", "rg"})) << done.dump();
  }
}

}  // namespace
}  // namespace devtools
