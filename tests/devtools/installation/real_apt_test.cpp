// Opt-in (DEVTOOLS_REAL_APT=1, as root): install_app installs ripgrep with
// this machine's real apt-get from the distribution's mirror. It changes
// the machine, so it never runs by default, and it leaves ripgrep installed
// as it found it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>

#include "base/scope_exit.h"
#include "devtools/core/child_process.h"
#include "devtools/core/command_runner.h"
#include "installation_fixture.h"

namespace installationtest {
namespace {

base::Error apt(const std::vector<std::string>& args) {
  const std::map<std::string, std::string> env = {{"DEBIAN_FRONTEND", "noninteractive"}};
  return devtools::runCommand(base::background(), nullptr, "apt-get", args, "", &env, std::chrono::minutes(10), 0)
      .error;
}

TEST_F(installationTest, RealAptGetInstallsRipgrep) {
  const char* optIn = ::getenv("DEVTOOLS_REAL_APT");
  if (optIn == nullptr || std::string(optIn) != "1") GTEST_SKIP() << "set DEVTOOLS_REAL_APT=1 to install with apt-get";
  if (::geteuid() != 0) GTEST_SKIP() << "apt-get runs directly only as root";
  ::setenv("PATH", searchPath().c_str(), 1);
  const auto aptGet = devtools::lookPath("apt-get");
  if (!aptGet.ok()) GTEST_SKIP() << "no apt-get on this machine";
  // Whatever happens below, the machine ends with ripgrep installed.
  base::ScopeExit reinstall([] {
    if (!devtools::lookPath("rg").ok()) apt({"install", "-y", "ripgrep"}).ignore();
  });
  // The machine must lack the package: with rg present the installation
  // would find it ready and never run apt-get.
  const base::Error removed = apt({"remove", "-y", "ripgrep"});
  ASSERT_FALSE(removed) << removed.text();
  ASSERT_FALSE(devtools::lookPath("rg").ok());

  load();
  auto started = install({"rg"});
  ASSERT_EQ(started.error, "");
  const base::Json done = finished(started.data["job_id"].get<std::string>());
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  EXPECT_EQ(done["result"]["installed"], base::Json::parse(R"(["rg"])"));
  EXPECT_EQ(done["result"]["package_manager"], "apt");
  // As root apt-get runs itself, not through sudo.
  const std::string log = done["log"].get<std::string>();
  EXPECT_NE(log.find("run " + *aptGet + " install -y ripgrep\n"), std::string::npos) << log;
  const auto rg = devtools::lookPath("rg");
  ASSERT_TRUE(rg.ok());
  EXPECT_EQ(done["result"]["dependencies"][1]["path"], *rg);
  EXPECT_EQ(done["result"]["dependencies"][1]["available"], true);
}

}  // namespace
}  // namespace installationtest
