// The automatic installation after an application opens, and the
// installation state devtools_info shows.
#include <gtest/gtest.h>

#include "devtools/core/job_manager.h"
#include "installation_fixture.h"

namespace installationtest {
namespace {

class installerStateTest : public installationTest {
 protected:
  // The newest installation job's id ("" when there is none).
  std::string newestJob() {
    auto jobs = harness_->currentJobManager();
    if (!jobs.ok()) return "";
    auto all = (*jobs)->snapshots("dependency_install", 20);
    return all.empty() ? "" : all.front()["job_id"].get<std::string>();
  }
  base::Json state() { return installer_->installationState(*harness_->services()->snapshot()); }
};

TEST_F(installerStateTest, WithNothingMissingTheAutomaticInstallationEndsReady) {
  standIns_->present("git");
  standIns_->present("rg");
  standIns_->recording("apt-get");
  load();
  installer_->startAutomaticDependencyInstall(base::background());
  const std::string id = newestJob();
  ASSERT_FALSE(id.empty());
  const base::Json done = finished(id);
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  EXPECT_EQ(done["message"], "All Developer Tools dependencies are ready");
  EXPECT_EQ(done["result"]["already_ready"], true);
  EXPECT_EQ(names(done["result"]["dependencies"]), (std::vector<std::string>{"git", "rg"}));
  EXPECT_NE(done["log"].get<std::string>().find("automatic dependency setup started after Application open"),
            std::string::npos);
  EXPECT_TRUE(standIns_->calls().empty());
}

TEST_F(installerStateTest, TheAutomaticInstallationInstallsWhatIsMissing) {
  standIns_->present("git");
  installingPackageManager(*standIns_, "apt-get");
  load();
  installer_->startAutomaticDependencyInstall(base::background());
  const base::Json done = finished(newestJob());
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  EXPECT_EQ(standIns_->calls(), std::vector<std::string>{"apt-get [install] [-y] [ripgrep]"});
  EXPECT_EQ(done["result"]["installed"], base::Json::parse(R"(["rg"])"));
}

TEST_F(installerStateTest, OneInstallationAtATimeAndTheStateFollowsIt) {
  const std::string release = standInDir_ + "/release";
  standIns_->recording("apt-get", "while [ ! -e '" + release + "' ]; do /bin/sleep 0.05; done");
  load();
  EXPECT_EQ(state(), base::Json::parse(R"({"status": "idle"})"));
  installer_->startAutomaticDependencyInstall(base::background());
  const std::string id = newestJob();
  ASSERT_TRUE(appears(standIns_->log()));
  installer_->startAutomaticDependencyInstall(base::background());
  auto started = install({"rg"});
  EXPECT_EQ(started.data["job_id"], id);

  const base::Json running = state();
  EXPECT_EQ(running["job_id"], id);
  EXPECT_EQ(running["status"], "running");
  EXPECT_EQ(running["phase"], "installing_git");
  EXPECT_EQ(running["message"], "Installing git");
  EXPECT_EQ(running["log"].get<std::string>().rfind("[", 0), 0u);
  EXPECT_NE(running["log"].get<std::string>().find("automatic dependency setup started"), std::string::npos);

  std::ofstream(release) << "";
  finished(id);
  auto jobs = harness_->currentJobManager();
  ASSERT_TRUE(jobs.ok());
  EXPECT_EQ((*jobs)->snapshots("dependency_install", 20).size(), 1u);
  EXPECT_EQ(state(), base::Json::parse(R"({"status": "idle"})"));
}

TEST_F(installerStateTest, WithoutAJobManagerThereIsNoState) {
  harness_ = std::make_shared<devtools::testing::toolHarness>();
  installer_ = std::make_shared<devtools::dependencyInstaller>(harness_->services());
  EXPECT_TRUE(state().is_null());
}

}  // namespace
}  // namespace installationtest
