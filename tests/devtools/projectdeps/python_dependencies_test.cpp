// pip through manage_dependencies, in a virtual environment of its own so
// that what it lists and checks is known: the interpreter comes from the
// "dependency_paths" setting, as a toolchain chosen by the user would.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "devtools/core/command_runner.h"
#include "devtools/projectdeps/dependency_fixture.h"

namespace projectdepstest {
namespace {

using base::Json;

class pythonDependenciesTest : public dependencyToolsTest {
 protected:
  void SetUp() override {
    dependencyToolsTest::SetUp();
    environment_ = diagnosticstest::makeTempDir("devtools-deps-venv");
    ASSERT_FALSE(environment_.empty());
    // The venv module installs its bundled pip without a network.
    auto made = devtools::runCommand(base::background(), nullptr, "/usr/bin/python3", {"-m", "venv", environment_},
                                     "", nullptr, std::chrono::seconds(300), 0);
    ASSERT_FALSE(made.error) << made.error.text() << made.value.Stderr;
  }
  void TearDown() override {
    dependencyToolsTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(environment_, ignored);
  }

  // The names pip lists, in its order.
  static std::vector<std::string> listedNames(const Json& snapshot) {
    std::vector<std::string> names;
    const Json listed = Json::parse(snapshot["result"]["results"][0]["stdout"].get<std::string>());
    for (const Json& entry : listed) names.push_back(entry["name"].get<std::string>());
    return names;
  }

  Json run(Json args) {
    args["background"] = false;
    auto ran = manage(args);
    EXPECT_EQ(ran.error, "") << args.dump();
    EXPECT_EQ(ran.data["status"], "succeeded") << ran.data.dump();
    return ran.data;
  }

  std::string environment_;
};

TEST_F(pythonDependenciesTest, PipListsChecksExplainsAndUninstalls) {
  write("requirements.txt", "# nothing pinned yet\n");
  load();
  setDependencyPath("python", environment_ + "/bin/python");

  const Json listed = run(Json::object({{"action", "list"}}));
  EXPECT_EQ(listed["result"]["results"][0]["args"], Json::parse(R"(["-m", "pip", "list", "--format=json"])"));
  EXPECT_EQ(listedNames(listed), (std::vector<std::string>{"pip", "setuptools"}));
  EXPECT_NE(listed["log"].get<std::string>().find("run " + environment_ + "/bin/python -m pip list"),
            std::string::npos)
      << listed["log"];

  const Json checked = run(Json::object({{"action", "audit"}}));
  EXPECT_EQ(checked["result"]["results"][0]["args"], Json::parse(R"(["-m", "pip", "check"])"));
  EXPECT_EQ(checked["result"]["results"][0]["stdout"], "No broken requirements found.\n");

  const Json shown = run(Json::object({{"action", "why"}, {"packages", {"setuptools"}}}));
  EXPECT_NE(shown["result"]["results"][0]["stdout"].get<std::string>().find("Name: setuptools\n"), std::string::npos)
      << shown.dump();

  const Json removed =
      run(Json::object({{"action", "remove"}, {"packages", {"setuptools"}}, {"dry_run", false}}));
  EXPECT_EQ(removed["result"]["results"][0]["args"], Json::parse(R"(["-m", "pip", "uninstall", "-y", "setuptools"])"));
  EXPECT_EQ(listedNames(run(Json::object({{"action", "tree"}}))), (std::vector<std::string>{"pip"}));
}

}  // namespace
}  // namespace projectdepstest
