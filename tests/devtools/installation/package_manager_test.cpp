// Package manager detection and the commands a system installation runs,
// with recording stand-ins named like the real managers and sudo as the
// whole search path.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "devtools/installation/package_managers.h"
#include "installation_fixture.h"

namespace installationtest {
namespace {

using devtools::dependencyCatalog;
using devtools::dependencySpec;
using devtools::installSystemDependency;
using devtools::jobState;
using devtools::packageManager;

class packageManagerTest : public installationTest {
 protected:
  std::shared_ptr<jobState> job_ = jobState::newJobState(nullptr, "dependency_install", "", 1 << 20);

  std::string jobLog() const { return job_->snapshot(true, 0)["log"].get<std::string>(); }
};

TEST_F(packageManagerTest, DetectionTakesTheFirstKnownManagerOnTheSearchPath) {
  struct Case {
    std::vector<std::string> programs;
    std::string name;
    std::string program;
  };
  const std::vector<Case> cases = {
      {{}, "", ""},
      {{"zypper"}, "zypper", "zypper"},
      {{"zypper", "pacman"}, "pacman", "pacman"},
      {{"pacman", "dnf"}, "dnf", "dnf"},
      {{"dnf", "apt-get", "zypper"}, "apt", "apt-get"},
      {{"apt-get", "brew"}, "brew", "brew"},
      {{"apt", "yum", "winget"}, "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const standInPrograms only(standInDir_ + "/case" + std::to_string(n++));
    std::filesystem::create_directories(only.dir());
    for (const auto& program : c.programs) only.recording(program);
    ::setenv("PATH", only.dir().c_str(), 1);
    const packageManager found = devtools::detectPackageManager();
    EXPECT_EQ(found.name, c.name) << only.dir();
    EXPECT_EQ(found.path, c.program.empty() ? "" : only.path(c.program)) << only.dir();
  }
}

TEST_F(packageManagerTest, AProgramNamedWithGetIsKnownWithoutIt) {
  EXPECT_EQ(devtools::packageManagerName("apt-get"), "apt");
  EXPECT_EQ(devtools::packageManagerName("x-get"), "x");
  EXPECT_EQ(devtools::packageManagerName("-get"), "");
  EXPECT_EQ(devtools::packageManagerName("get"), "get");
  EXPECT_EQ(devtools::packageManagerName("dnf"), "dnf");
  EXPECT_EQ(devtools::packageManagerName("target"), "target");
}

TEST_F(packageManagerTest, EachManagerInstallsWithoutQuestions) {
  struct Case {
    std::string manager;
    std::string program;
    std::string call;
  };
  const std::vector<Case> cases = {
      {"apt", "apt-get", "apt-get [install] [-y] [ripgrep]"},
      {"dnf", "dnf", "dnf [install] [-y] [ripgrep]"},
      {"brew", "brew", "brew [install] [ripgrep]"},
      {"pacman", "pacman", "pacman [-S] [--noconfirm] [ripgrep]"},
      {"zypper", "zypper", "zypper [--non-interactive] [install] [ripgrep]"},
      {"winget", "winget",
       "winget [install] [--id] [BurntSushi.ripgrep.MSVC] [--exact] [--silent] [--accept-package-agreements] "
       "[--accept-source-agreements]"},
      {"choco", "choco", "choco [install] [ripgrep] [-y] [--no-progress]"},
      {"scoop", "scoop", "scoop [install] [ripgrep]"},
  };
  std::vector<std::string> want;
  for (const auto& c : cases) {
    const std::string program = standIns_->recording(c.program);
    ASSERT_FALSE(
        installSystemDependency(base::background(), *job_, {c.manager, program}, dependencyCatalog().at("rg"), true))
        << c.manager;
    want.push_back(c.call);
  }
  EXPECT_EQ(standIns_->calls(), want);
  // The job's log shows each command line.
  EXPECT_NE(jobLog().find("run " + standIns_->path("apt-get") + " install -y ripgrep\n"), std::string::npos)
      << jobLog();
}

TEST_F(packageManagerTest, OnlyAptIsToldThatNobodyCanAnswerQuestions) {
  ::unsetenv("DEBIAN_FRONTEND");
  const std::string then = "echo \"frontend=$DEBIAN_FRONTEND\" >> '" + standIns_->log() + "'";
  const std::string apt = standIns_->recording("apt-get", then);
  const std::string dnf = standIns_->recording("dnf", then);
  ASSERT_FALSE(installSystemDependency(base::background(), *job_, {"apt", apt}, dependencyCatalog().at("git"), true));
  ASSERT_FALSE(installSystemDependency(base::background(), *job_, {"dnf", dnf}, dependencyCatalog().at("git"), true));
  EXPECT_EQ(standIns_->calls(), (std::vector<std::string>{"apt-get [install] [-y] [git]", "frontend=noninteractive",
                                                          "dnf [install] [-y] [git]", "frontend="}));
}

TEST_F(packageManagerTest, AnyoneButRootGoesThroughSudoExceptWithHomebrew) {
  standIns_->recording("sudo");
  const std::string apt = standIns_->recording("apt-get");
  const std::string brew = standIns_->recording("brew");
  const dependencySpec& git = dependencyCatalog().at("git");
  ASSERT_FALSE(installSystemDependency(base::background(), *job_, {"apt", apt}, git, false));
  ASSERT_FALSE(installSystemDependency(base::background(), *job_, {"brew", brew}, git, false));
  ASSERT_FALSE(installSystemDependency(base::background(), *job_, {"apt", apt}, git, true));
  EXPECT_EQ(standIns_->calls(), (std::vector<std::string>{"sudo [-n] [" + apt + "] [install] [-y] [git]",
                                                          "brew [install] [git]", "apt-get [install] [-y] [git]"}));
}

TEST_F(packageManagerTest, WithoutSudoEveryoneRunsTheManagerDirectly) {
  const std::string apt = standIns_->recording("apt-get");
  ASSERT_FALSE(installSystemDependency(base::background(), *job_, {"apt", apt}, dependencyCatalog().at("git"), false));
  EXPECT_EQ(standIns_->calls(), (std::vector<std::string>{"apt-get [install] [-y] [git]"}));
}

TEST_F(packageManagerTest, TheEffectiveUserDecidesByDefault) {
  standIns_->recording("sudo");
  const std::string apt = standIns_->recording("apt-get");
  ASSERT_FALSE(installSystemDependency(base::background(), *job_, {"apt", apt}, dependencyCatalog().at("git")));
  const std::string direct = "apt-get [install] [-y] [git]";
  EXPECT_EQ(standIns_->calls(),
            (std::vector<std::string>{::geteuid() == 0 ? direct : "sudo [-n] [" + apt + "] [install] [-y] [git]"}));
}

TEST_F(packageManagerTest, RefusalsNameWhatIsMissing) {
  auto refusal = [&](const packageManager& manager, const dependencySpec& entry) {
    return installSystemDependency(base::background(), *job_, manager, entry, true).text();
  };
  EXPECT_EQ(refusal({}, dependencyCatalog().at("git")), "no supported package manager is available");
  const std::string apt = standIns_->recording("apt-get");
  EXPECT_EQ(refusal({"apt", apt}, dependencyCatalog().at("gopls")), "gopls has no apt package mapping");
  dependencySpec odd = dependencyCatalog().at("git");
  odd.Packages = {{"portage", "dev-vcs/git"}};
  EXPECT_EQ(refusal({"portage", apt}, odd), "unsupported package manager portage");
  EXPECT_TRUE(standIns_->calls().empty());
  const std::string broken = standIns_->recording("dnf", "exit 3");
  EXPECT_EQ(refusal({"dnf", broken}, dependencyCatalog().at("git")).rfind("command failed with exit code 3", 0), 0u);
}

}  // namespace
}  // namespace installationtest
