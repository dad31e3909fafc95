// vexlin-host --answers: the host services a plug-in calls answered from a
// file, end to end through the sample plug-in's use of the SDK operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "tools/host_output.h"
#include "tools/process_harness.h"

namespace {

using base::Json;
using testsupport::collect;
using testsupport::HostRun;
using testsupport::ProcessHarness;

class HostAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("host-answers-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string answersFile(const std::string& text) {
    const std::string path = (dir_ / "answers.json").string();
    std::ofstream(path) << text;
    return path;
  }

  HostRun run(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {VEXLIN_HOST_PATH, "--jsonl", "--keep-going"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", SAMPLE_PLUGIN_PATH});
    ProcessHarness p(argv);
    return collect(p);
  }

  std::filesystem::path dir_;
};

// The data of each call's result, or its error when it failed, in order.
std::vector<Json> outcomes(const HostRun& r) {
  std::vector<Json> out;
  for (const auto& d : r.all("call")) {
    const Json& result = d["result"];
    out.push_back(result.value("success", false) ? result["data"] : result["error"]);
  }
  return out;
}

TEST_F(HostAnswersTest, ServiceCallsAreAnsweredFromTheFileInTurn) {
  const std::string file = answersFile(R"({
    "plugin.storage.get": [
      {"result": {"found": true, "entry": {"namespace": "ns", "key": "k", "value": {"n": 1},
                  "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-01T00:00:00Z"}}},
      {}
    ],
    "llm.stream": {"events": [{"content": "Hel"}, {"content": "lo", "done": true}], "result": {}},
    "secret.get": {"error": {"code": "forbidden", "message": "not granted"}}
  })");
  HostRun r = run({"--answers", file, "--call", R"(storage_get={"namespace": "ns", "key": "k"})", "--call",
                   "storage_get", "--call", "storage_get", "--call", R"(stream_llm={"prompt": "hi"})", "--call",
                   R"(call_host={"method": "secret.get", "params": {"name": "token"}})", "--call",
                   R"(call_host={"method": "routing.list"})"});
  EXPECT_EQ(r.code, 1) << r.err;  // two calls fail, as the file and the host say
  auto got = outcomes(r);
  ASSERT_EQ(got.size(), 6u) << r.out;
  EXPECT_EQ(got[0]["found"], true);
  EXPECT_EQ(got[0]["entry"]["value"], Json::object({{"n", 1}}));
  EXPECT_EQ(got[0]["entry"]["created_at"], "2026-01-01T00:00:00Z");
  // An empty answer: an empty RESPONSE, nothing found; the last answer repeats.
  EXPECT_EQ(got[1], Json::object({{"found", false}, {"entry", nullptr}}));
  EXPECT_EQ(got[2], got[1]);
  EXPECT_EQ(got[3], Json::object({{"content", "Hello"}, {"chunks", 2}}));
  EXPECT_EQ(got[4], "call host secret.get: forbidden: not granted");
  EXPECT_EQ(got[5], "call host routing.list: INTERNAL: unknown subject: routing.list");
}

// The handler's error ends the stream with that error. (Whether its CANCEL
// or the canned answer, sent at once, arrives first is a race here; the
// SDK's own tests hold the call open to see the CANCEL.)
TEST_F(HostAnswersTest, AStreamTheHandlerStopsEndsWithItsError) {
  const std::string file = answersFile(R"({"llm.stream": {"events": [{"content": "a"}, {"content": "b"}]}})");
  HostRun r = run({"--answers", file, "--call", R"(stream_llm={"stop_at": "b"})", "--call", "stream_llm"});
  EXPECT_EQ(r.code, 1) << r.err;
  auto got = outcomes(r);
  ASSERT_EQ(got.size(), 2u) << r.out;
  EXPECT_EQ(got[0], "stream: stopped at b");
  EXPECT_EQ(got[1], Json::object({{"content", "ab"}, {"chunks", 2}}));  // the plug-in serves on
}

TEST_F(HostAnswersTest, AFileThatCannotServeIsRefusedBeforeThePluginStarts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "the answers must be one JSON object from method to answer"},
      {"{", "unexpected end of JSON input"},
      {R"({"a.b": 3})", "a.b: an answer must be an object"},
      {R"({"a.b": {"reply": 1}})", "a.b: unknown key \"reply\" (use result, error or events)"},
      {R"({"a.b": {"result": 1, "error": {"code": "x"}}})", "a.b: an answer holds a result or an error, not both"},
      {R"({"a.b": {"error": {"message": "no code"}}})", "a.b: error: a code is required"},
      {R"({"a.b": [{}, {"events": 1}]})", "a.b[1]: events must be a list"},
      {R"({"a.b": []})", "a.b: the list of answers is empty"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    const std::string file = answersFile(text);
    HostRun r = run({"--answers", file, "--call", "echo"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("vexlin-host: --answers " + file + ": " + why), std::string::npos) << r.err;
    EXPECT_TRUE(r.docs.empty()) << r.out;
  }
  HostRun missing = run({"--answers", (dir_ / "none.json").string(), "--call", "echo"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_TRUE(missing.hasLine("--answers " + (dir_ / "none.json").string() + ": cannot be read")) << missing.err;
}

}  // namespace
