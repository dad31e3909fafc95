// End-to-end tests of vexlin-host: the real host drives the sample plug-in
// (tests/support/sample_plugin.cpp) as a real child process, and the tests
// read what the host prints (--jsonl) and how it exits.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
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

// Builds the host's command line: --jsonl makes its output documents that the tests can parse, and
// the "--" ends the host's own options. Without that mark, a plug-in argument such as --flag could
// be read as an option of the host.
std::vector<std::string> hostArgv(const std::vector<std::string>& options, const std::vector<std::string>& plugin) {
  std::vector<std::string> argv = {VEXLIN_HOST_PATH, "--jsonl"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  argv.insert(argv.end(), plugin.begin(), plugin.end());
  return argv;
}

// Runs the host from start to end and returns only once its output is gathered. A test that has to
// wait for some output or send a signal during the run builds its own ProcessHarness from hostArgv
// and calls collect last.
HostRun runHost(const std::vector<std::string>& options,
                const std::vector<std::string>& plugin = {SAMPLE_PLUGIN_PATH}) {
  ProcessHarness p(hostArgv(options, plugin));
  return collect(p);
}

// The calls' results, in order.
std::vector<Json> callResults(const HostRun& r) {
  std::vector<Json> out;
  // A call document without a "result" gives a null Json instead of being skipped, so the size of
  // the list is the number of call documents.
  for (const auto& d : r.all("call")) out.push_back(d.value("result", Json()));
  return out;
}

// The echo tool returns the configuration the plug-in holds, so this follows the options through
// the host and the load request and back again.
TEST(HostE2E, LoadConfigurationReachesThePlugin) {
  HostRun r = runHost({"--workspace", "/srv/project", "--data-dir", "/var/lib/devtools", "--chain-id", "chain-7",
                       "--settings", R"({"auto_checks": false, "debounce_ms": 10})", "--config",
                       R"({"debounce_ms": 20, "extra": [1, "two"]})", "--call", R"(echo={"with_config": true})"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The two objects are merged key by key: auto_checks comes from --settings alone, extra from
  // --config alone, and debounce_ms is in both, where 20 replaces 10. The whole object is
  // compared, so an unexpected extra key fails the test too.
  Json expected = {{"workspace_root", "/srv/project"},
                   {"data_dir", "/var/lib/devtools"},
                   {"_vexlin_application", {{"chain_id", "chain-7"}}},
                   {"auto_checks", false},
                   {"debounce_ms", 20},  // --config wins over --settings
                   {"extra", Json::array({1, "two"})}};
  auto results = callResults(r);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["data"]["config"], expected);
}

// Checks both ways into the plug-in: the JSON arguments of a call and the words after "--". The
// argument "value with spaces" must come back as one element, which shows that no shell splits the
// command line.
TEST(HostE2E, ToolCallResultAndPluginArgumentsArePrinted) {
  HostRun r = runHost({"--call", R"(echo={"text": "hi", "n": 3, "nested": {"a": [true, null]}, "with_argv": true})"},
                      {SAMPLE_PLUGIN_PATH, "--flag", "value with spaces"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json call = r.first("call");
  EXPECT_EQ(call["call"]["name"], "echo");
  Json result = call["result"];
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["data"]["text"], "hi");
  EXPECT_EQ(result["data"]["nested"], Json::parse(R"({"a": [true, null]})"));
  EXPECT_EQ(result["data"]["argv"], Json::array({SAMPLE_PLUGIN_PATH, "--flag", "value with spaces"}));
  // The output is the same data as indented JSON.
  EXPECT_EQ(Json::parse(result["output"].get<std::string>()), result["data"]);

  // A document carries its body under the key that names its kind, hence the same word twice:
  // first to find the document, then to open it.
  Json loaded = r.first("loaded")["loaded"];
  EXPECT_EQ(loaded["plugin_id"], "sample");
  EXPECT_EQ(loaded["tools"][0], "echo");
  EXPECT_EQ(loaded["hooks"], Json::array({"sample.post_edit"}));
  // Exactly what the plug-in asked for is granted.
  EXPECT_EQ(loaded["caps_granted"], Json::array({"tool.register", "tool.unregister", "hook.register", "hook.unregister",
                                                 "perception.emit", "perception.route", "system.log", "system.ping"}));
}

TEST(HostE2E, ListToolsPrintsTheDefinitionsFromTheLoadAnswer) {
  HostRun r = runHost({"--list-tools"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json defs = r.first("definitions")["definitions"];
  // This has to stop the test on failure, because the loop and the index below need an array.
  ASSERT_TRUE(defs["tools"].is_array());
  std::vector<std::string> names;
  for (const auto& t : defs["tools"]) names.push_back(t["name"]);
  // Names and order are both compared. A tool added to the sample plug-in must be added here, and
  // the count of 11 in the unload test must change with it.
  EXPECT_EQ(names, (std::vector<std::string>{"echo", "fail", "slow", "emit", "register_hook", "start_job", "manage_job",
                                             "exit", "call_host", "storage_get", "stream_llm"}));
  EXPECT_EQ(defs["tools"][0]["description"], "sample tool echo");
  EXPECT_EQ(defs["hooks"], Json::parse(R"([{"id": "sample.post_edit", "tool_name": "edit_file",
                                            "type": "tool.post_execute"}])"));
}

// The sample hook puts the event's name and payload into its metadata, so the reply also proves
// that the JSON given after the hook's id reached it unchanged.
TEST(HostE2E, HookDecisionIsPrinted) {
  HostRun r = runHost({"--hook", R"(sample.post_edit={"name": "edit_file", "payload": {"path": "main.go"}})"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json hook = r.first("hook");
  EXPECT_EQ(hook["hook"]["id"], "sample.post_edit");
  EXPECT_EQ(hook["result"]["decision"], "allow");
  EXPECT_EQ(hook["result"]["metadata"]["event_name"], "edit_file");
  EXPECT_EQ(hook["result"]["metadata"]["payload"]["path"], "main.go");
}

// Whole documents are compared, so the first perception, sent with no target, must have no
// target_chain_id key at all, not an empty or null one.
TEST(HostE2E, PerceptionsArePrintedAsTheyArrive) {
  HostRun r = runHost({"--call", R"(emit={"message": {"text": "plain"}})", "--call",
                       R"(emit={"message": {"text": "routed"}, "target_chain_id": "chain-9"})"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto perceptions = r.all("perception");
  // The count must be settled before the order check at the end: indexOf gives -1 for a kind that
  // never appeared, and -1 would count as "before the call".
  ASSERT_EQ(perceptions.size(), 2u);
  EXPECT_EQ(perceptions[0], Json::parse(R"({"perception": {"text": "plain"}})"));
  EXPECT_EQ(perceptions[1], Json::parse(R"({"perception": {"text": "routed"}, "target_chain_id": "chain-9"})"));
  // Each arrives while its tool call is still running, so before its result.
  EXPECT_LT(r.indexOf("perception"), r.indexOf("call"));
}

// Actions run in the order of their options, so the call registers sample.hot before --hook asks
// for it. The other way round, the host would ask for a hook the plug-in does not know yet.
TEST(HostE2E, HotHookRegistrationIsRecordedAndServed) {
  HostRun r =
      runHost({"--call", R"(register_hook={"id": "sample.hot", "tool_name": "write_file"})", "--hook", "sample.hot"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto registered = r.all("registered");
  ASSERT_EQ(registered.size(), 3u);  // tools and hooks at load, then the hot hook
  EXPECT_EQ(registered[2], Json::parse(R"({"registered": {"hooks": ["sample.hot"]}})"));
  EXPECT_EQ(r.first("hook")["result"]["reason"], "hot hook");
  // Shutdown unregisters the hot hook with the others.
  auto unregistered = r.all("unregistered");
  ASSERT_FALSE(unregistered.empty());
  // One document names both hooks, the one from load first and the hot one after it.
  EXPECT_EQ(unregistered[0]["unregistered"]["hooks"], Json::array({"sample.post_edit", "sample.hot"}));
}

// Needs --verbose, which puts the messages on stderr where the test looks for the unload request.
// The last three documents are then fixed: hooks unregistered, tools unregistered, exit.
TEST(HostE2E, UnloadUnregistersThenThePluginExitsCleanly) {
  ProcessHarness p(hostArgv({"--verbose", "--call", "echo"}, {SAMPLE_PLUGIN_PATH}));
  HostRun r = collect(p);
  ASSERT_EQ(r.code, 0) << r.err;
  // The unload request goes out after the last action.
  size_t unload = r.err.find(R"("method":"lifecycle.unload")");
  ASSERT_NE(unload, std::string::npos);
  // If no tool.execute was logged, find returns npos, the largest size_t, and the check fails as
  // it should.
  EXPECT_GT(unload, r.err.find(R"("method":"tool.execute")"));
  // The indexes below count back from an unsigned size: with two documents, n - 3 would wrap round
  // to a huge number.
  ASSERT_GE(r.docs.size(), 3u);
  size_t n = r.docs.size();
  EXPECT_EQ(r.docs[n - 3], Json::parse(R"({"unregistered": {"hooks": ["sample.post_edit"]}})"));
  EXPECT_EQ(r.docs[n - 2]["unregistered"]["tools"].size(), 11u);
  EXPECT_EQ(r.docs[n - 1], Json::parse(R"({"exit": {"code": 0}})"));
}

// One failing run and what it must leave behind. In these cases code 1 means that an action
// failed, and 3 that the plug-in refused to load or ended badly. The name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
struct FailureCase {
  std::string name;
  std::vector<std::string> options;
  std::vector<std::string> pluginArgs;
  int code;
  std::string line;  // the host's error line, without its prefix
};

class HostFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HostFailureTest, ReportsOneClearLineAndExitsNonZero) {
  const FailureCase& c = GetParam();
  std::vector<std::string> plugin = {SAMPLE_PLUGIN_PATH};
  plugin.insert(plugin.end(), c.pluginArgs.begin(), c.pluginArgs.end());
  HostRun r = runHost(c.options, plugin);
  EXPECT_EQ(r.code, c.code) << r.err;
  EXPECT_TRUE(r.hasLine(c.line)) << r.err;
}

// NonZeroExit shows that the host does not pass on the plug-in's exit code: echo succeeds, the
// plug-in then ends with 4, and the host reports the 4 in its line but itself exits with 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostFailureTest,
    ::testing::Values(
        FailureCase{
            "ToolFails", {"--call", R"(fail={"message": "boom"})"}, {}, 1, "tool fail failed: sample failure: boom"},
        FailureCase{"UnknownTool", {"--call", "nope"}, {}, 1, "tool nope failed: unknown tool: nope"},
        FailureCase{"HookFails",
                    {"--hook", R"(sample.post_edit={"payload": {"error": true}})"},
                    {},
                    1,
                    "hook sample.post_edit: INTERNAL: sample hook failure"},
        FailureCase{"UnknownHook", {"--hook", "nope"}, {}, 1, "hook nope: INTERNAL: unknown hook: nope"},
        FailureCase{"LoadRefused",
                    {"--config", R"({"fail_load": true})", "--call", "echo"},
                    {},
                    3,
                    "lifecycle.load: INTERNAL: sample load refused"},
        FailureCase{"NonZeroExit", {"--call", "echo"}, {"--exit-code", "4"}, 3, "plug-in ended with exit code 4"},
        // What the host does not serve, and registrations it cannot read,
        // are answered with ERRORs.
        FailureCase{"HostMethodUnknown",
                    {"--call", R"(call_host={"method": "system.ping"})"},
                    {},
                    1,
                    "tool call_host failed: call host system.ping: INTERNAL: unknown subject: system.ping"},
        FailureCase{"HostRegistrationMalformed",
                    {"--call", R"(call_host={"method": "tool.register", "params": {"tools": [{"name": 7}]}})"},
                    {},
                    1,
                    "tool call_host failed: call host tool.register: INTERNAL: tool.register: every element of "
                    "\"tools\" needs a string \"name\""}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

// A failed tool does not end the plug-in, which still exits with 0 in the first run. With
// --keep-going the later success does not clear the failure: the host's code stays 1.
TEST(HostE2E, FailedActionStopsTheRestUnlessKeepGoing) {
  HostRun stopped = runHost({"--call", "fail", "--call", "echo"});
  EXPECT_EQ(stopped.code, 1);
  ASSERT_EQ(callResults(stopped).size(), 1u);
  EXPECT_EQ(stopped.first("exit"), Json::parse(R"({"exit": {"code": 0}})"));

  HostRun kept = runHost({"--keep-going", "--call", "fail", "--call", "echo"});
  EXPECT_EQ(kept.code, 1);
  auto results = callResults(kept);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["success"], false);
  EXPECT_EQ(results[1]["success"], true);
}

// The tool is asked to run for 600000 ms, ten minutes, against a limit of 300 ms, so the call can
// end in time only through the timeout.
TEST(HostE2E, CallTimeOutSendsCancelAndFails) {
  ProcessHarness p(
      hostArgv({"--verbose", "--timeout", "300ms", "--call", R"(slow={"ms": 600000})"}, {SAMPLE_PLUGIN_PATH}));
  HostRun r = collect(p);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(r.hasLine("tool slow: context deadline exceeded (CANCEL sent)")) << r.err;
  // A call that got no answer in time has its "error" at the top of the document, whereas a tool
  // that answers with a failure has it inside "result".
  EXPECT_EQ(r.first("call")["error"], "context deadline exceeded (CANCEL sent)");

  // The CANCEL names the request, and the plug-in's late answer shows that
  // its tool saw the cancellation.
  size_t at = r.err.find(R"("method":"tool.execute")");
  ASSERT_NE(at, std::string::npos);
  // The id stands before the method in the logged message, so the search runs backwards from the
  // method to the nearest id, which is that of the same request.
  size_t idAt = r.err.rfind(R"("id":")", at);
  ASSERT_NE(idAt, std::string::npos);
  // The 6 skips the characters of "id":" and the 36 is the length of a UUID in text form.
  std::string id = r.err.substr(idAt + 6, 36);
  // The CANCEL repeats the request's id both as its own id and as reply_to. This is a plain text
  // search, so it depends on the order of the keys and on there being no spaces between them.
  EXPECT_NE(r.err.find(R"("id":")" + id + R"(","reply_to":")" + id + R"(","kind":"CANCEL")"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("slow: cancelled: context canceled"), std::string::npos) << r.err;
  // The plug-in itself stays healthy and exits normally.
  EXPECT_EQ(r.first("exit"), Json::parse(R"({"exit": {"code": 0}})"));
}

// The lost connection fails the call at once, and the host ends with 3, not the 1 of a failed
// action. The plug-in's own 7 appears only in the error line and the exit document.
TEST(HostE2E, PluginThatDiesDuringACallIsReported) {
  HostRun r = runHost({"--keep-going", "--call", R"(exit={"code": 7})", "--call", "echo"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.hasLine("tool exit: pluginbus: connection closed")) << r.err;
  EXPECT_TRUE(r.hasLine("plug-in ended with exit code 7")) << r.err;
  EXPECT_EQ(r.all("call").size(), 1u);  // nothing more is tried on a closed bus
  EXPECT_EQ(r.docs.back(), Json::parse(R"({"exit": {"code": 7}})"));
}

// /bin/false starts properly but ends with 1 without a word of the protocol. There is still an
// exit document, but no loaded one, which is what the -1 means.
TEST(HostE2E, PluginThatExitsAtOnceIsReported) {
  HostRun r = runHost({"--call", "echo"}, {"/bin/false"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.hasLine("plug-in exited before its handshake: exit code 1")) << r.err;
  EXPECT_EQ(r.docs.back(), Json::parse(R"({"exit": {"code": 1}})"));
  EXPECT_EQ(r.indexOf("loaded"), -1);
}

// Here no process ever ran, so not even an exit document is printed, unlike a plug-in that starts
// and dies at once.
TEST(HostE2E, MissingPluginExecutableIsReported) {
  HostRun r = runHost({}, {"/nonexistent/plugin"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.hasLine("start plug-in /nonexistent/plugin: No such file or directory")) << r.err;
  EXPECT_TRUE(r.out.empty());
}

// Two limits run out in turn: 200 ms waiting for the hello, then 200 ms for an exit after the
// input is closed. Only then comes the kill, and the exit document holds signal 9, SIGKILL, in
// place of a code.
TEST(HostE2E, SilentPluginTimesOutAndIsKilled) {
  // sleep never says hello and ignores the end of its input.
  HostRun r = runHost({"--timeout", "200ms", "--exit-timeout", "200ms"}, {"/bin/sleep", "600"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.hasLine("no system.hello from the plug-in within 200ms")) << r.err;
  EXPECT_TRUE(r.hasLine("plug-in did not exit within 200ms after its input closed; killing its process group"))
      << r.err;
  EXPECT_EQ(r.docs.back(), Json::parse(R"({"exit": {"killed": true, "signal": 9}})"));
}

TEST(HostE2E, InterruptCancelsTheCallAndUnloads) {
  ProcessHarness p(hostArgv({"--verbose", "--call", R"(slow={"ms": 600000})", "--call", "echo"}, {SAMPLE_PLUGIN_PATH}));
  // The signal must wait until the request has been sent. If it came earlier there would be no
  // call to cancel, and so no CANCEL to find.
  ASSERT_TRUE(p.waitForStderr(R"("method":"tool.execute")")) << p.err();
  p.signal(SIGINT);
  HostRun r = collect(p);
  // 130 is the shell's custom for a process ended by SIGINT: 128 + 2.
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_NE(r.err.find(R"("kind":"CANCEL")"), std::string::npos);
  EXPECT_NE(r.err.find(R"("method":"lifecycle.unload")"), std::string::npos);
  EXPECT_EQ(r.all("call").size(), 1u);  // echo never ran
  EXPECT_EQ(r.docs.back(), Json::parse(R"({"exit": {"code": 0}})"));
}

// The pause takes its place among the actions, between the two calls. At ten minutes it is far
// longer than the test should last, so a prompt end shows that the signal broke it off.
TEST(HostE2E, InterruptEndsAPauseAndUnloads) {
  ProcessHarness p(hostArgv({"--call", "echo", "--pause", "10m", "--call", "echo"}, {SAMPLE_PLUGIN_PATH}));
  // The first call's document is out: the host is pausing now.
  ASSERT_TRUE(p.waitForStdout(R"("call")")) << p.err();
  p.signal(SIGINT);
  HostRun r = collect(p);
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_EQ(r.all("call").size(), 1u);  // the pause ended the run's actions
  EXPECT_EQ(r.docs.back(), Json::parse(R"({"exit": {"code": 0}})"));
}

// One job to follow. startArgs is JSON text for start_job, and status is the state the job must
// end in. The line is a format pattern, so a literal brace in it would have to be doubled.
struct FollowCase {
  std::string name;
  std::string startArgs;
  int code;
  std::string status;
  std::string line;  // a line to expect, without its prefix; {0} the short job id, {1} the whole one
};

class HostFollowTest : public ::testing::TestWithParam<FollowCase> {};

TEST_P(HostFollowTest, FollowsTheJobToItsEnd) {
  const FollowCase& c = GetParam();
  // 1s is the shortest interval the host accepts; the usage cases below show 500ms being refused.
  HostRun r = runHost({"--follow", "--follow-interval", "1s", "--call", "start_job=" + c.startArgs});
  EXPECT_EQ(r.code, c.code) << r.err;
  Json job = r.first("job")["job"];
  EXPECT_EQ(job["status"], c.status);
  // This holds for the failing job too: it completes both steps before it ends as failed.
  EXPECT_EQ(job["progress"], 2);
  // Plain progress lines, one per change, start with the first snapshot.
  std::string id = job["job_id"];
  std::string shortID = id.substr(0, 8);
  EXPECT_TRUE(r.hasLine("job " + shortID + " (sample) running 0/2 (0%): step 0 of 2")) << r.err;
  // The pattern comes from the case at run time, so fmt::runtime is needed to bypass the
  // compile-time check. Both ids are passed each time, and a pattern may use just one, as extra
  // arguments are ignored.
  EXPECT_TRUE(r.hasLine(fmt::format(fmt::runtime(c.line), shortID, id))) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostFollowTest,
                         ::testing::Values(FollowCase{"Succeeds", R"({"steps": 2, "step_ms": 10})", 0, "succeeded",
                                                      "job {0} (sample) succeeded 2/2 (100%) complete: step 2 of 2"},
                                           FollowCase{"Fails", R"({"steps": 2, "step_ms": 10, "fail": true})", 1,
                                                      "failed", "job {1} ended with status failed: sample job failed"},
                                           FollowCase{"PollsStatusWithoutWait",
                                                      R"({"steps": 2, "step_ms": 10, "no_wait": true})", 0, "succeeded",
                                                      "job {0} (sample) succeeded 2/2 (100%) complete: step 2 of 2"}),
                         [](const ::testing::TestParamInfo<FollowCase>& p) { return p.param.name; });

// Here argv is everything after the host's path, so a case writes its own "--" and plug-in path,
// or leaves them out.
struct UsageCase {
  std::string name;
  std::vector<std::string> argv;  // after the host's path
  std::string line;
};

class HostUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(HostUsageTest, BadOptionsAreRefusedBeforeAnythingStarts) {
  const UsageCase& c = GetParam();
  // hostArgv is not used, because it would add "--" and --jsonl to every case, and NoPlugin and
  // UnknownOption need a command line without the "--".
  std::vector<std::string> argv = {VEXLIN_HOST_PATH};
  argv.insert(argv.end(), c.argv.begin(), c.argv.end());
  ProcessHarness p(argv);
  HostRun r = collect(p);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.out.empty()) << r.out;
  // Exactly one line is allowed, and the next check compares all of it. This must stop the test on
  // failure, since lines()[0] needs a line to exist.
  ASSERT_EQ(r.lines().size(), 1u) << r.err;
  EXPECT_EQ(r.lines()[0], c.line);
}

// The cases separate the stages of checking. "={}" has good JSON but no name, "echo={" has a name
// but broken JSON, and "echo=[1]" is valid JSON of the wrong type. In the same way, "soon" is no
// duration at all, while 500ms is one but lies below the minimum.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostUsageTest,
    ::testing::Values(
        UsageCase{"UnknownOption",
                  {"--bogus", SAMPLE_PLUGIN_PATH},
                  "The following argument was not expected: --bogus (see --help)"},
        UsageCase{"NoPlugin", {"--call", "echo"}, "command is required (see --help)"},
        UsageCase{
            "CallWithoutName", {"--call", "={}", "--", SAMPLE_PLUGIN_PATH}, R"(--call: expected NAME=JSON, got "={}")"},
        UsageCase{"CallWithBadJson",
                  {"--call", "echo={", "--", SAMPLE_PLUGIN_PATH},
                  "--call echo: invalid JSON: unexpected end of JSON input"},
        UsageCase{"CallWithArray",
                  {"--call", "echo=[1]", "--", SAMPLE_PLUGIN_PATH},
                  "--call echo: expected a JSON object, got an array"},
        UsageCase{"HookWithoutId", {"--hook", "=", "--", SAMPLE_PLUGIN_PATH}, R"(--hook: expected ID=JSON, got "=")"},
        UsageCase{"SettingsNotObject",
                  {"--settings", "[]", "--", SAMPLE_PLUGIN_PATH},
                  "--settings: expected a JSON object, got an array"},
        UsageCase{
            "BadTimeout", {"--timeout", "soon", "--", SAMPLE_PLUGIN_PATH}, R"(--timeout: invalid duration "soon")"},
        UsageCase{"BadPause", {"--pause", "1x", "--", SAMPLE_PLUGIN_PATH}, R"(--pause: invalid duration "1x")"},
        UsageCase{"ShortFollowInterval",
                  {"--follow-interval", "500ms", "--", SAMPLE_PLUGIN_PATH},
                  "--follow-interval: must be at least 1s"}),
    [](const ::testing::TestParamInfo<UsageCase>& p) { return p.param.name; });

}  // namespace
