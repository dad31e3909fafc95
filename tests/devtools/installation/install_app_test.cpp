// install_app's actions over recording stand-ins of apt-get, git and rg.
#include <gtest/gtest.h>

#include <thread>

#include "devtools/core/job_manager.h"
#include "devtools/workspace/workspace_tools.h"
#include "installation_fixture.h"

namespace installationtest {
namespace {

const std::string desiredWithoutWorkspace[] = {"git", "rg"};

TEST_F(installationTest, StatusWhenIdleReportsTheDependenciesAndEarlierInstallations) {
  standIns_->present("git");
  load();
  auto idle = installApp(base::Json::object({{"action", "status"}}));
  ASSERT_EQ(idle.error, "");
  EXPECT_EQ(idle.data["status"], "idle");
  EXPECT_EQ(names(idle.data["dependencies"]),
            std::vector<std::string>(std::begin(desiredWithoutWorkspace), std::end(desiredWithoutWorkspace)));
  EXPECT_EQ(idle.data["dependencies"][0]["available"], true);
  EXPECT_EQ(idle.data["dependencies"][1]["available"], false);
  EXPECT_EQ(idle.data["jobs"], base::Json::array());

  auto started = install({"git"});
  ASSERT_EQ(started.error, "");
  // Status answers with the job itself while one is running; the list of earlier jobs checked
  // below needs this one to have ended.
  finished(started.data["job_id"].get<std::string>());
  // Any case names the action.
  auto after = installApp(base::Json::object({{"action", "STATUS"}}));
  ASSERT_EQ(after.error, "");
  ASSERT_EQ(after.data["jobs"].size(), 1u);
  EXPECT_EQ(after.data["jobs"][0]["job_id"], started.data["job_id"]);
  EXPECT_EQ(after.data["jobs"][0]["kind"], "dependency_install");
  EXPECT_FALSE(after.data["jobs"][0].contains("log"));
}

TEST_F(installationTest, CancelWhenIdleSaysNothingIsRunning) {
  load();
  auto idle = installApp(base::Json::object({{"action", "cancel"}}));
  ASSERT_EQ(idle.error, "");
  EXPECT_EQ(idle.data, base::Json::parse(R"({"status": "idle", "message": "No dependency installation is running."})"));
}

TEST_F(installationTest, AnUnknownActionIsRefused) {
  load();
  EXPECT_EQ(installApp(base::Json::object({{"action", "upgrade"}})).error,
            "unsupported install_app action \"upgrade\"");
  // The action is lower-cased before it is quoted, and the quote mark inside it is escaped:
  // Re"move is reported as "re\"move".
  EXPECT_EQ(installApp(base::Json::object({{"action", "Re\"move"}})).error,
            "unsupported install_app action \"re\\\"move\"");
}

TEST_F(installationTest, WithoutALoadThereIsNoJobManager) {
  // This harness is never given a load, so the tool can be called but has no job manager to start
  // a job with.
  harness_ = std::make_shared<devtools::testing::toolHarness>();
  installer_ = std::make_shared<devtools::dependencyInstaller>(harness_->services());
  harness_->offer(devtools::installationTools(harness_->services(), installer_));
  EXPECT_EQ(installApp(base::Json::object()).error, "developer tools job manager is not loaded");
}

TEST_F(installationTest, NamesThatAreNoListFailTheInstallCall) {
  load();
  // A bare string is not taken as a list of one. The call itself fails here and no job is started,
  // unlike an unsupported name, which is found out inside the job.
  EXPECT_EQ(installApp(base::Json::object({{"dependencies", "git"}})).error,
            "dependencies must be an array of strings");
  // Only an installation reads them.
  EXPECT_EQ(installApp(base::Json::object({{"action", "status"}, {"dependencies", "git"}})).error, "");
}

TEST_F(installationTest, InstallingWhatIsThereEndsReadyWithoutAPackageManager) {
  standIns_->present("git");
  standIns_->recording("apt-get");
  load();
  // No action means "install".
  auto started = installApp(base::Json::object({{"dependencies", base::Json::array({"git"})}}));
  ASSERT_EQ(started.error, "");
  EXPECT_EQ(started.data["kind"], "dependency_install");
  EXPECT_EQ(started.data["workspace_id"], "");
  EXPECT_TRUE(started.data.contains("log"));
  const base::Json done = finished(started.data["job_id"].get<std::string>());
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  EXPECT_EQ(done["message"], "All requested Developer Tools dependencies are ready");
  EXPECT_EQ(done["progress"], 1.0);
  EXPECT_EQ(done["total"], 1.0);
  EXPECT_EQ(done["result"]["already_ready"], true);
  // A program that was there before counts as ready, not as installed.
  EXPECT_EQ(done["result"]["installed"], base::Json::array());
  EXPECT_EQ(done["result"]["failed"], base::Json::array());
  EXPECT_EQ(names(done["result"]["dependencies"]), std::vector<std::string>{"git"});
  EXPECT_EQ(done["result"]["dependencies"][0]["version"], "git version 0-standin");
  EXPECT_TRUE(standIns_->calls().empty());
}

TEST_F(installationTest, InstallWithoutNamesInstallsWhatTheWorkspaceLacks) {
  installingPackageManager(*standIns_, "apt-get");
  load();
  auto started = installApp(base::Json::object());
  ASSERT_EQ(started.error, "");
  const base::Json done = finished(started.data["job_id"].get<std::string>());
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  // There is one command per dependency, in list order. The command takes the package name,
  // ripgrep, while the job's result keeps the dependency name, rg.
  EXPECT_EQ(standIns_->calls(),
            (std::vector<std::string>{"apt-get [install] [-y] [git]", "apt-get [install] [-y] [ripgrep]"}));
  EXPECT_EQ(done["message"], "Processed 2 of 2 dependencies");
  EXPECT_EQ(done["progress"], 2.0);
  EXPECT_EQ(done["total"], 2.0);
  const base::Json& result = done["result"];
  EXPECT_EQ(result["installed"], base::Json::parse(R"(["git", "rg"])"));
  EXPECT_EQ(result["failed"], base::Json::array());
  // The manager is reported as apt although the program that ran is apt-get.
  EXPECT_EQ(result["package_manager"], "apt");
  EXPECT_FALSE(result.contains("already_ready"));
  EXPECT_EQ(names(result["dependencies"]),
            std::vector<std::string>(std::begin(desiredWithoutWorkspace), std::end(desiredWithoutWorkspace)));
  EXPECT_EQ(result["dependencies"][1]["path"], standIns_->path("rg"));
  EXPECT_EQ(result["dependencies"][1]["version"], "rg installed-standin");
  const std::string log = done["log"].get<std::string>();
  EXPECT_NE(log.find("dependency 1/2: git (version control"), std::string::npos) << log;
  EXPECT_NE(log.find("dependency 2/2: rg (fast repository text and symbol search)"), std::string::npos) << log;
  EXPECT_NE(log.find("dependency rg ready at " + standIns_->path("rg")), std::string::npos) << log;
}

TEST_F(installationTest, ForceReinstallsWhatIsThere) {
  standIns_->present("git");
  standIns_->recording("apt-get");
  load();
  // Without force the same request runs no command, so the call recorded further down can only
  // come from the forced one.
  auto plain = install({"git"});
  EXPECT_EQ(finished(plain.data["job_id"].get<std::string>())["result"]["already_ready"], true);
  EXPECT_TRUE(standIns_->calls().empty());

  auto forced = install({"git"}, true);
  ASSERT_EQ(forced.error, "");
  const base::Json done = finished(forced.data["job_id"].get<std::string>());
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  // This apt-get only records its call; the job still succeeds because git was there all along.
  EXPECT_EQ(standIns_->calls(), std::vector<std::string>{"apt-get [install] [-y] [git]"});
  EXPECT_EQ(done["result"]["installed"], base::Json::parse(R"(["git"])"));
}

TEST_F(installationTest, ADependencyNamedTwiceIsInstalledOnce) {
  standIns_->present("git");
  standIns_->recording("apt-get");
  load();
  // Trimming and lower-casing turn " GIT " into git, so three names become one and the total is 1.
  // Force is needed: git is present, and without it no command would run that could be counted.
  auto started = install({"git", " GIT ", "git"}, true);
  ASSERT_EQ(started.error, "");
  const base::Json done = finished(started.data["job_id"].get<std::string>());
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  EXPECT_EQ(standIns_->calls(), std::vector<std::string>{"apt-get [install] [-y] [git]"});
  EXPECT_EQ(done["total"], 1.0);
  EXPECT_NE(done["log"].get<std::string>().find("dependency 1/1: git"), std::string::npos);
}

TEST_F(installationTest, AnUnsupportedNameFailsTheJob) {
  standIns_->recording("apt-get");
  load();
  // The call succeeds and the bad name surfaces as the job's error.
  auto started = install({"git", "nope"});
  ASSERT_EQ(started.error, "");
  const base::Json done = finished(started.data["job_id"].get<std::string>());
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["error"], "unsupported dependency \"nope\"");
  EXPECT_FALSE(done.contains("result"));
  // git is missing and comes first in the list, yet nothing was run for it: the names are checked
  // before the first installation begins.
  EXPECT_TRUE(standIns_->calls().empty());
}

TEST_F(installationTest, TheJobBelongsToTheOpenWorkspace) {
  standIns_->present("git");
  load();
  // open_workspace is not among the installation tools, so it is offered separately.
  harness_->offer(devtools::workspaceTools(harness_->services(), {}));
  const std::string root = standInDir_ + "/project";
  std::filesystem::create_directories(root);
  auto opened = harness_->Execute(base::background(), "open_workspace", base::Json::object({{"root", root}}));
  ASSERT_FALSE(opened.error) << opened.error.text();
  ASSERT_TRUE(opened.value && opened.value->Success) << (opened.value ? opened.value->Error : "");
  const std::string workspace = harness_->services()->snapshot()->workspace->ID;
  ASSERT_FALSE(workspace.empty());
  auto started = install({"git"});
  ASSERT_EQ(started.error, "");
  EXPECT_EQ(started.data["workspace_id"], workspace);
  EXPECT_EQ(finished(started.data["job_id"].get<std::string>())["workspace_id"], workspace);
}

TEST_F(installationTest, ConcurrentInstallCallsShareOneJob) {
  standIns_->present("git");
  const std::string release = standInDir_ + "/release";
  standIns_->recording("apt-get", "while [ ! -e '" + release + "' ]; do /bin/sleep 0.05; done");
  load();
  answer first;
  answer second;
  {
    // Force makes the job reach apt-get although git is present; otherwise it could end before the
    // other call arrives. Each thread writes only its own answer, and both are joined before
    // either is read.
    std::thread a([&] { first = install({"git"}, true); });
    std::thread b([&] { second = install({"git"}, true); });
    a.join();
    b.join();
  }
  ASSERT_EQ(first.error, "");
  ASSERT_EQ(second.error, "");
  const std::string id = first.data["job_id"].get<std::string>();
  EXPECT_EQ(second.data["job_id"], id);

  // A later call follows the job from the cursor it was given.
  ASSERT_TRUE(appears(standIns_->log()));
  // The cursor is the length of the log already handed out. If the first answer carried 40 bytes,
  // it is 40, and the next answer's log starts at byte 40.
  const auto cursor = static_cast<size_t>(first.data["log_cursor"].get<double>());
  auto following = installApp(base::Json::object({{"action", "status"}, {"log_cursor", static_cast<double>(cursor)}}));
  ASSERT_EQ(following.error, "");
  EXPECT_EQ(following.data["job_id"], id);
  EXPECT_EQ(following.data["status"], "running");
  // Read after the status answer, so the log may have grown since; the comparison below therefore
  // covers only as many bytes as the tail has.
  const std::string whole = current(id)["log"].get<std::string>();
  const std::string tail = following.data["log"].get<std::string>();
  EXPECT_EQ(whole.substr(0, cursor), first.data["log"].get<std::string>());
  EXPECT_EQ(whole.substr(cursor, tail.size()), tail);
  EXPECT_NE(tail.find("dependency 1/1: git"), std::string::npos) << tail;

  std::ofstream(release) << "";
  EXPECT_EQ(finished(id)["status"], "succeeded");
  EXPECT_EQ(standIns_->calls(), std::vector<std::string>{"apt-get [install] [-y] [git]"});
  auto jobs = harness_->currentJobManager();
  ASSERT_TRUE(jobs.ok());
  // The two threads and the status call left a single job behind.
  EXPECT_EQ((*jobs)->snapshots("dependency_install", 20).size(), 1u);
}

TEST_F(installationTest, CancelKillsThePackageManagersProcessGroupAndStopsTheRun) {
  standIns_->present("git");
  standIns_->present("rg");
  const std::string pidFile = standInDir_ + "/manager.pid";
  // The script writes its process id to a temporary name and moves it into place, so the awaited
  // file is complete once it appears. The sleep runs as a child of the shell: killing the shell
  // alone would leave it behind, and the group check would notice.
  standIns_->recording(
      "apt-get", "echo $$ > '" + pidFile + ".new'; /bin/mv '" + pidFile + ".new' '" + pidFile + "'\n/bin/sleep 600");
  load();
  auto started = install({"git", "rg"}, true);
  ASSERT_EQ(started.error, "");
  const std::string id = started.data["job_id"].get<std::string>();
  ASSERT_TRUE(appears(pidFile));
  // The shell's process id serves as the group id, which holds because the package manager is
  // started as the leader of its own group.
  const int group = std::stoi(fileText(pidFile));
  // Without a live member now, finding the group empty later would prove nothing about the cancel.
  ASSERT_FALSE(liveGroupMembers(group).empty());

  auto cancelled = installApp(base::Json::object({{"action", "cancel"}}));
  ASSERT_EQ(cancelled.error, "");
  EXPECT_EQ(cancelled.data["job_id"], id);
  EXPECT_EQ(cancelled.data["status"], "cancelled");
  const base::Json done = finished(id);
  EXPECT_EQ(done["status"], "cancelled");
  EXPECT_EQ(done["error"], "context canceled");
  EXPECT_FALSE(done.contains("result"));
  // rg was never tried.
  EXPECT_EQ(standIns_->calls(), std::vector<std::string>{"apt-get [install] [-y] [git]"});
  // The second dependency was not even announced, so the run stopped at the first.
  EXPECT_EQ(done["log"].get<std::string>().find("dependency 2/2"), std::string::npos);
  std::vector<int> left = liveGroupMembers(group);
  // Killed processes may take a moment to disappear, so the group is polled for up to 100 times 50
  // ms, about five seconds, before leftovers count as a failure.
  for (int i = 0; i < 100 && !left.empty(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = liveGroupMembers(group);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the package manager's group are left";
  // Nothing is running any more.
  EXPECT_EQ(installApp(base::Json::object({{"action", "cancel"}})).data["status"], "idle");
}

}  // namespace
}  // namespace installationtest
