// How an installation fails: a real private Go installation that cannot
// reach its module proxy, a required dependency that may not be installed,
// and a private installer that falls back to the system package manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "base/scope_exit.h"
#include "devtools/core/child_process.h"
#include "installation_fixture.h"

namespace installationtest {
namespace {

class installFailureTest : public installationTest {
 protected:
  // Where this machine's real program is (found before the stand-ins became
  // the whole search path).
  std::string realProgram(const std::string& name) {
    const std::string saved = ::getenv("PATH");
    ::setenv("PATH", searchPath().c_str(), 1);
    auto found = devtools::lookPath(name);
    ::setenv("PATH", saved.c_str(), 1);
    return found.ok() ? *found : std::string();
  }

  base::Json run(const std::vector<std::string>& dependencies) {
    auto started = install(dependencies);
    EXPECT_EQ(started.error, "");
    if (!started.error.empty()) return base::Json();
    return finished(started.data["job_id"].get<std::string>());
  }
};

TEST_F(installFailureTest, AnOfflineGoInstallOfGoplsFailsButIsOptional) {
  const std::string go = realProgram("go");
  ASSERT_FALSE(go.empty()) << "these tests need the Go toolchain";
  load();
  setSetting("dependency_paths", base::Json::object({{"go", go}}));
  const base::Json done = run({"gopls"});
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  const base::Json& result = done["result"];
  ASSERT_EQ(result["failed"].size(), 1u) << result.dump();
  EXPECT_EQ(result["failed"][0]["name"], "gopls");
  EXPECT_EQ(result["failed"][0]["optional"], true);
  EXPECT_EQ(result["failed"][0]["error"].get<std::string>().rfind("command failed with exit code 1", 0), 0u)
      << result["failed"][0]["error"];
  EXPECT_EQ(result["installed"], base::Json::array());
  EXPECT_EQ(result["package_manager"], "");
  const std::string log = done["log"].get<std::string>();
  EXPECT_NE(log.find("run " + go + " install golang.org/x/tools/gopls@latest\n"), std::string::npos) << log;
  EXPECT_NE(log.find("GOPROXY=off"), std::string::npos) << log;
  EXPECT_NE(log.find("dependency gopls failed: command failed"), std::string::npos) << log;
  EXPECT_EQ(done["message"], "Processed 1 of 1 dependencies");
  // The private bin directory was made for the installation, private to the user.
  struct stat st {};
  ASSERT_EQ(::stat((data_ + "/toolchains/bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(installFailureTest, GoToolsNeedGo) {
  load();
  const base::Json done = run({"goimports"});
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  EXPECT_EQ(done["result"]["failed"],
            base::Json::parse(
                R"([{"name": "goimports", "error": "Go is required before installing goimports", "optional": true}])"));
}

TEST_F(installFailureTest, ARequiredDependencyWithTheSystemManagerDisabledFailsTheJob) {
  standIns_->recording("apt-get");
  load(base::Json::object({{"allow_system_package_manager", false}}));
  // A recorded path that no longer works makes git unavailable.
  setSetting("dependency_paths", base::Json::object({{"git", data_ + "/gone/git"}}));
  const base::Json done = run({"git"});
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["error"], "one or more required dependencies could not be installed");
  EXPECT_EQ(done["message"], "Required dependency failed: git");
  EXPECT_EQ(done["result"]["failed"],
            base::Json::parse(
                R"([{"name": "git", "error": "system package manager installation is disabled", "optional": false}])"));
  EXPECT_EQ(done["result"]["package_manager"], "apt");
  EXPECT_TRUE(standIns_->calls().empty());
}

TEST_F(installFailureTest, AFailedPrivateInstallationFallsBackToTheSystemManager) {
  // No Python anywhere: ruff's private installation cannot start.
  standIns_->recording("apt-get");
  load();
  const base::Json done = run({"ruff"});
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  EXPECT_EQ(standIns_->calls(), std::vector<std::string>{"apt-get [install] [-y] [ruff]"});
  // The stand-in installed nothing.
  EXPECT_EQ(
      done["result"]["failed"],
      base::Json::parse(
          R"([{"name": "ruff", "error": "installer completed but ruff is still not discoverable", "optional": true}])"));
  EXPECT_NE(done["log"].get<std::string>().find("Python is required before installing ruff"), std::string::npos);
}

TEST_F(installFailureTest, WithoutTheSystemManagerThePrivateFailureStands) {
  standIns_->recording("apt-get");
  load(base::Json::object({{"allow_system_package_manager", false}}));
  const base::Json done = run({"ruff"});
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  EXPECT_TRUE(standIns_->calls().empty());
  EXPECT_EQ(done["result"]["failed"],
            base::Json::parse(
                R"([{"name": "ruff", "error": "Python is required before installing ruff", "optional": true}])"));
}

TEST_F(installFailureTest, AFailedRuffInstallationLeavesPythonToTheUsersInterpreter) {
  // Debian's interpreter (it has pytest) is the user's; pip finds no ruff
  // offline, after the environment was made.
  const std::string python3 = standIns_->dir() + "/python3";
  std::filesystem::create_symlink("/usr/bin/python3", python3);
  const char* noIndex = ::getenv("PIP_NO_INDEX");
  const std::optional<std::string> savedNoIndex = noIndex != nullptr ? std::optional<std::string>(noIndex) : std::nullopt;
  ::setenv("PIP_NO_INDEX", "1", 1);
  base::ScopeExit restoreNoIndex([&savedNoIndex] {
    if (savedNoIndex) {
      ::setenv("PIP_NO_INDEX", savedNoIndex->c_str(), 1);
    } else {
      ::unsetenv("PIP_NO_INDEX");
    }
  });
  load(base::Json::object({{"allow_system_package_manager", false}}));
  const base::Json done = run({"ruff"});
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  ASSERT_EQ(names(done["result"]["failed"]), std::vector<std::string>{"ruff"}) << done.dump();
  const std::string venv = data_ + "/toolchains/python";
  const std::string log = done["log"].get<std::string>();
  EXPECT_NE(log.find("run " + python3 + " -m venv " + venv + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("run " + venv + "/bin/python -m pip install"), std::string::npos) << log;
  ASSERT_TRUE(exists(venv + "/bin/python"));

  // The environment's interpreter is left to what was installed into it.
  const base::Json again = run({"python"});
  EXPECT_EQ(again["result"]["already_ready"], true) << again.dump();
  ASSERT_EQ(names(again["result"]["dependencies"]), std::vector<std::string>{"python"});
  const base::Json& python = again["result"]["dependencies"][0];
  EXPECT_EQ(python["path"], python3);
  EXPECT_EQ(python["configured"], false);
  EXPECT_EQ(python["version"].get<std::string>().rfind("Python 3", 0), 0u) << python;
}

TEST_F(installFailureTest, ARequiredFailureDoesNotStopTheOthers) {
  installingPackageManager(*standIns_, "apt-get");
  load();
  setSetting("dependency_paths", base::Json::object({{"git", data_ + "/gone/git"}}));
  const base::Json done = run({"git", "rg"});
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["error"], "one or more required dependencies could not be installed");
  EXPECT_EQ(standIns_->calls(),
            (std::vector<std::string>{"apt-get [install] [-y] [git]", "apt-get [install] [-y] [ripgrep]"}));
  EXPECT_EQ(done["result"]["installed"], base::Json::parse(R"(["rg"])"));
  EXPECT_EQ(names(done["result"]["failed"]), std::vector<std::string>{"git"});
  EXPECT_EQ(done["result"]["failed"][0]["error"], "installer completed but git is still not discoverable");
}

}  // namespace
}  // namespace installationtest
