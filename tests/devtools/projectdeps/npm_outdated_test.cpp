// "outdated" through the real npm against a registry of our own on
// 127.0.0.1, named in the project's .npmrc: npm exits 1 when a package is
// outdated, and its JSON report is then the operation's answer, while npm's
// own failure printed as JSON (an unreachable registry) still fails it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "devtools/projectdeps/dependency_fixture.h"
#include "devtools/utilities/http_test_server.h"

namespace projectdepstest {
namespace {

using base::Json;
using devtools::testing::httpResponse;
using devtools::testing::loopbackHTTPServer;
using devtools::testing::recordedRequest;
using devtools::testing::serverConnection;

// The registry's document for left-pad-fixture, whose newest version is
// `latest`. npm outdated reads only the document, never a tarball.
std::string packageDocument(const std::string& latest) {
  Json versions = Json::object();
  for (const std::string& version : {std::string("1.0.0"), latest}) {
    versions[version] = Json::object({{"name", "left-pad-fixture"},
                                      {"version", version},
                                      {"dist", Json::object({{"tarball", "http://127.0.0.1:1/" + version + ".tgz"}})}});
  }
  return Json::object({{"name", "left-pad-fixture"},
                       {"dist-tags", Json::object({{"latest", latest}})},
                       {"versions", versions}})
      .dump();
}

class npmOutdatedTest : public dependencyToolsTest {
 protected:
  void SetUp() override {
    dependencyToolsTest::SetUp();
    // The registry stand-in is the only registry; npm asks it at once,
    // without retries and without the cache of the machine.
    ::setenv("npm_config_offline", "false", 1);
    cache_ = diagnosticstest::makeTempDir("devtools-npm-cache");
    ASSERT_FALSE(cache_.empty());
  }
  void TearDown() override {
    ::setenv("npm_config_offline", "true", 1);
    dependencyToolsTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(cache_, ignored);
  }

  void useRegistry(const std::string& url) {
    write(".npmrc", "registry=" + url + "/\ncache=" + cache_ + "\nfetch-retries=0\n");
  }

  // An npm project with left-pad-fixture 1.0.0 installed, loaded, and a
  // registry whose newest left-pad-fixture is `latest`.
  void projectWithRegistry(const std::string& latest) {
    auto serve = [latest](const recordedRequest& request, serverConnection& connection) {
      if (request.target == "/left-pad-fixture") {
        connection.send(httpResponse(200, "OK", packageDocument(latest), {"Content-Type: application/json"}));
      } else {
        connection.send(httpResponse(404, "Not Found", "{}", {"Content-Type: application/json"}));
      }
    };
    registry_ = std::make_unique<loopbackHTTPServer>(serve);
    ASSERT_TRUE(registry_->ok());
    npmProject("");
    useRegistry(registry_->base());
    load();
  }

  // The outdated action, waited for: its job's snapshot.
  Json outdated() {
    auto ran = manage(Json::object({{"action", "outdated"}, {"background", false}}));
    EXPECT_EQ(ran.error, "");
    return ran.data;
  }

  std::string cache_;
  std::unique_ptr<loopbackHTTPServer> registry_;
};

TEST_F(npmOutdatedTest, AnOutdatedPackageIsTheAnswerNotAFailure) {
  projectWithRegistry("1.1.0");

  const Json done = outdated();
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  EXPECT_FALSE(done.contains("error")) << done.dump();
  EXPECT_EQ(done["result"]["failed"], 0.0);
  const Json& record = done["result"]["results"][0];
  EXPECT_EQ(record["args"], Json::parse(R"(["outdated", "--json"])"));
  EXPECT_EQ(record["exit_code"], 1.0) << record.dump();
  EXPECT_FALSE(record.contains("error")) << record.dump();
  const Json report = Json::parse(record["stdout"].get<std::string>());
  EXPECT_EQ(report["left-pad-fixture"]["current"], "1.0.0") << report.dump();
  EXPECT_EQ(report["left-pad-fixture"]["latest"], "1.1.0") << report.dump();
  // npm really asked the registry of the fixture.
  bool asked = false;
  for (const recordedRequest& request : registry_->requests()) asked = asked || request.target == "/left-pad-fixture";
  EXPECT_TRUE(asked);
}

TEST_F(npmOutdatedTest, NothingOutdatedIsAnEmptyReport) {
  projectWithRegistry("1.0.0");

  const Json done = outdated();
  EXPECT_EQ(done["status"], "succeeded") << done.dump();
  const Json& record = done["result"]["results"][0];
  EXPECT_EQ(record["exit_code"], 0.0) << record.dump();
  EXPECT_EQ(Json::parse(record["stdout"].get<std::string>()), Json::object());
}

TEST_F(npmOutdatedTest, AnUnreachableRegistryStillFailsTheOperation) {
  npmProject("");
  useRegistry("http://127.0.0.1:" + std::to_string(devtools::testing::closedPort()));
  load();

  const Json done = outdated();
  EXPECT_EQ(done["status"], "failed") << done.dump();
  EXPECT_EQ(done["error"], "1 dependency operation(s) failed");
  const Json& record = done["result"]["results"][0];
  EXPECT_EQ(record["exit_code"], 1.0) << record.dump();
  // npm printed its failure as JSON on standard output; that is no report.
  EXPECT_EQ(Json::parse(record["stdout"].get<std::string>())["error"]["code"], "ECONNREFUSED") << record.dump();
  EXPECT_TRUE(record.value("error", "").starts_with("command failed with exit code 1: ")) << record.dump();
}

}  // namespace
}  // namespace projectdepstest
