// The pieces of vexlin-host that need no process: option texts, the load
// configuration, the order of actions, and how job snapshots are found,
// judged and shown.
#include <gtest/gtest.h>

#include <limits>

#include <optional>
#include <string>
#include <vector>

#include "host/job_follower.h"
#include "host/options.h"

namespace host {
namespace {

using base::Json;
using namespace std::chrono_literals;

TEST(HostOptions, DurationTexts) {
  struct Case {
    std::string text;
    std::optional<std::chrono::nanoseconds> want;  // absent: refused
  };
  for (const Case& c : std::vector<Case>{{"120s", 120s},
                                         {"1.5s", 1500ms},
                                         {"250ms", 250ms},
                                         {"2m", 120s},
                                         {"1h30m", 5400s},
                                         {"10", 10s},
                                         {"0", 0s},
                                         {" 3s ", 3s},
                                         {"", std::nullopt},
                                         {"s", std::nullopt},
                                         {"5 s", std::nullopt},
                                         {"3q", std::nullopt},
                                         {"-1s", std::nullopt},
                                         {"1s2", std::nullopt}}) {
    auto got = parseDurationText(c.text);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().text();
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got.ok()) << c.text;
    }
  }
}

TEST(HostOptions, ActionTexts) {
  auto bare = parseActionText(HostAction::Kind::call, "devtools_info");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->name, "devtools_info");
  EXPECT_EQ(bare->payload, Json::object());

  // Only the first '=' separates; the JSON may hold more.
  auto full = parseActionText(HostAction::Kind::hook, R"(h.1={"payload": {"expr": "a=b"}})");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->name, "h.1");
  EXPECT_EQ(full->payload, Json::parse(R"({"payload": {"expr": "a=b"}})"));

  auto notObject = parseActionText(HostAction::Kind::call, "x=\"text\"");
  ASSERT_FALSE(notObject.ok());
  EXPECT_EQ(notObject.error().text(), "--call x: expected a JSON object, got a string");
}

TEST(HostOptions, LoadConfigurationLayers) {
  HostOptions o;
  o.settings = {{"workspace_root", "/from/settings"}, {"auto_checks", false}, {"debounce_ms", 10}};
  o.workspace = "/named";
  o.chainID = "c1";
  o.rawConfig = {{"debounce_ms", 20}, {"_vexlin_application", {{"chain_id", "raw"}}}};
  // Named options win over --settings, and --config over both.
  EXPECT_EQ(buildLoadConfig(o), Json::parse(R"({"workspace_root": "/named", "auto_checks": false,
                                               "debounce_ms": 20, "_vexlin_application": {"chain_id": "raw"}})"));
  EXPECT_EQ(buildLoadConfig(HostOptions{}), Json::object());
}

TEST(HostOptions, ActionsKeepTheirOrderAcrossCallAndHook) {
  std::vector<const char*> argv = {"vexlin-host", "--call", "a={\"n\": 1}", "--hook", "h",      "--call", "b",
                                   "--timeout",   "5s",     "--",           "plug",   "--call", "x"};
  CommandLine cl = parseCommandLine(static_cast<int>(argv.size()), argv.data());
  ASSERT_TRUE(cl.options.has_value());
  std::vector<std::string> order;
  for (const auto& a : cl.options->actions)
    order.push_back((a.kind == HostAction::Kind::call ? "call " : "hook ") + a.name);
  EXPECT_EQ(order, (std::vector<std::string>{"call a", "hook h", "call b"}));
  EXPECT_EQ(cl.options->actions[0].payload, Json::parse(R"({"n": 1})"));
  EXPECT_EQ(cl.options->callTimeout, 5s);
  // Everything after -- belongs to the plug-in.
  EXPECT_EQ(cl.options->command, (std::vector<std::string>{"plug", "--call", "x"}));
}

TEST(HostOptions, AllowUncheckedKeepsTheLeniencyOnlyWhenAsked) {
  std::vector<const char*> strict = {"vexlin-host", "--fail-on", "new", "--", "plug"};
  CommandLine cl = parseCommandLine(static_cast<int>(strict.size()), strict.data());
  ASSERT_TRUE(cl.options.has_value());
  EXPECT_EQ(cl.options->failOn, FailOn::newFindings);
  EXPECT_FALSE(cl.options->allowUnchecked);
  std::vector<const char*> lenient = {"vexlin-host", "--fail-on", "new", "--allow-unchecked", "--", "plug"};
  cl = parseCommandLine(static_cast<int>(lenient.size()), lenient.data());
  ASSERT_TRUE(cl.options.has_value());
  EXPECT_TRUE(cl.options->allowUnchecked);
}

TEST(HostOptions, PausesAreActionsInOrder) {
  std::vector<const char*> argv = {"vexlin-host", "--pause", "250ms", "--hook", "h", "--pause",
                                   "2s",          "--call",  "a",     "--",     "plug"};
  CommandLine cl = parseCommandLine(static_cast<int>(argv.size()), argv.data());
  ASSERT_TRUE(cl.options.has_value());
  const auto& actions = cl.options->actions;
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(actions[0].kind, HostAction::Kind::pause);
  EXPECT_EQ(actions[0].wait, 250ms);
  EXPECT_EQ(actions[1].kind, HostAction::Kind::hook);
  EXPECT_EQ(actions[2].kind, HostAction::Kind::pause);
  EXPECT_EQ(actions[2].wait, 2s);
  EXPECT_EQ(actions[3].kind, HostAction::Kind::call);

  auto bad = parsePauseText("soon");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), R"(--pause: invalid duration "soon")");
}

TEST(JobFollower, FindsTheSnapshotInDataOrOutput) {
  Json snapshot = {{"job_id", "j1"}, {"status", "running"}};
  struct Case {
    std::string name;
    Json result;
    std::optional<Json> want;
  };
  for (const Case& c : std::vector<Case>{
           {"data", {{"success", true}, {"data", snapshot}}, snapshot},
           {"output", {{"success", true}, {"output", snapshot.dump(2)}}, snapshot},
           {"id key", {{"data", {{"id", "j2"}, {"status", "queued"}}}}, Json{{"id", "j2"}, {"status", "queued"}}},
           {"no status", {{"data", {{"job_id", "j1"}}}}, std::nullopt},
           {"plain output", {{"output", "done"}}, std::nullopt},
           {"not an object", Json::array(), std::nullopt},
       }) {
    auto got = findJobSnapshot(c.result);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(JobFollower, FinalStatuses) {
  struct Case {
    Json snapshot;
    bool final;
  };
  for (const Case& c : std::vector<Case>{
           {{{"status", "queued"}}, false},
           {{{"status", "running"}}, false},
           {{{"status", "succeeded"}}, true},
           {{{"status", "failed"}}, true},
           {{{"status", "interrupted"}}, true},
           // Cancellation requested: final only once the job has completed.
           {{{"status", "cancelled"}, {"phase", "cancelling"}}, false},
           {{{"status", "cancelled"}, {"phase", "cancelling"}, {"completed_at", "2026-01-01T00:00:00Z"}}, true},
           {{{"status", "cancelled"}, {"phase", "cancelled"}}, true},
       }) {
    EXPECT_EQ(viewJob(c.snapshot).final, c.final) << c.snapshot.dump();
  }
}

TEST(JobFollower, ProgressText) {
  JobView v = viewJob(Json::parse(R"({"job_id": "0123456789abcdef", "kind": "tests", "status": "running",
                                      "phase": "go test", "message": "2 packages", "progress": 3, "total": 4})"));
  EXPECT_EQ(renderJobProgress(v, false), "job 01234567 (tests) running 3/4 (75%) go test: 2 packages");
  EXPECT_EQ(renderJobProgress(v, true),
            "job 01234567 (tests) [##################------]  75% running go test: 2 packages");
  // Numbers a plug-in may send that no 64-bit integer holds read as the
  // nearest end of the range, and percentages never overflow.
  JobView huge = viewJob(Json::parse(R"({"job_id": "j", "status": "running", "progress": 6.7e93, "total": -1e300})"));
  EXPECT_EQ(huge.progress, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(huge.total, std::numeric_limits<int64_t>::min());
  JobView full = viewJob(Json::parse(R"({"job_id": "j", "status": "running", "progress": 1e300, "total": 1e300})"));
  EXPECT_EQ(renderJobProgress(full, false),
            "job j running 9223372036854775807/9223372036854775807 (100%)");
  JobView third = viewJob(Json::parse(R"({"job_id": "j", "status": "running", "progress": 1e17, "total": 3e17})"));
  EXPECT_EQ(renderJobProgress(third, false), "job j running 100000000000000000/300000000000000000 (33%)");
  // Without a total there is nothing to measure.
  JobView open = viewJob(Json::parse(R"({"job_id": "j", "status": "queued", "phase": "queued"})"));
  EXPECT_EQ(renderJobProgress(open, true), "job j queued");
}

}  // namespace
}  // namespace host
