// The one test that reaches the npm registry (opt in with
// DEVTOOLS_REAL_NPM=1): a real package added, reported outdated and
// upgraded through manage_dependencies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "devtools/projectdeps/dependency_fixture.h"

namespace projectdepstest {
namespace {

using base::Json;

TEST_F(dependencyToolsTest, NpmAddsAndReportsARealPackageFromTheRegistry) {
  const char* optIn = ::getenv("DEVTOOLS_REAL_NPM");
  if (optIn == nullptr || std::string(optIn) != "1") GTEST_SKIP() << "set DEVTOOLS_REAL_NPM=1 to use the npm registry";
  ::unsetenv("npm_config_offline");
  write("package.json", R"({"name": "web", "version": "1.0.0", "private": true})");
  load();

  auto old = manage(Json::object({{"action", "add"}, {"packages", {"is-number@6.0.0"}}, {"dry_run", false}}));
  ASSERT_EQ(old.error, "");
  ASSERT_EQ(old.data["status"], "succeeded") << old.data.dump();
  EXPECT_EQ(Json::parse(fileText(path("node_modules/is-number/package.json")))["version"], "6.0.0");

  // npm outdated exits 1 when something is outdated: its report is the
  // answer, and the operation keeps npm's status.
  auto outdated = manage(Json::object({{"action", "outdated"}, {"background", false}}));
  ASSERT_EQ(outdated.error, "");
  EXPECT_EQ(outdated.data["status"], "succeeded") << outdated.data.dump();
  const Json& record = outdated.data["result"]["results"][0];
  EXPECT_EQ(record["exit_code"], 1.0);
  EXPECT_FALSE(record.contains("error")) << record.dump();
  const Json report = Json::parse(record["stdout"].get<std::string>());
  EXPECT_EQ(report["is-number"]["current"], "6.0.0") << report.dump();
  EXPECT_EQ(report["is-number"]["latest"], "7.0.0") << report.dump();

  auto added = manage(Json::object({{"action", "add"}, {"packages", {"is-number@7.0.0"}}, {"dry_run", false}}));
  ASSERT_EQ(added.error, "");
  ASSERT_EQ(added.data["status"], "succeeded") << added.data.dump();
  EXPECT_EQ(added.data["result"]["results"][0]["args"], Json::parse(R"(["install", "is-number@7.0.0"])"));
  EXPECT_EQ(Json::parse(fileText(path("package.json")))["dependencies"]["is-number"], "^7.0.0");
  EXPECT_EQ(Json::parse(fileText(path("node_modules/is-number/package.json")))["version"], "7.0.0");

  auto current = manage(Json::object({{"action", "outdated"}, {"background", false}}));
  ASSERT_EQ(current.error, "");
  EXPECT_EQ(current.data["status"], "succeeded") << current.data.dump();
  EXPECT_EQ(Json::parse(current.data["result"]["results"][0]["stdout"].get<std::string>()), Json::object());
}

}  // namespace
}  // namespace projectdepstest
