// Load, reload and unload of the real application, driven over its pipes
// by the host program's own pieces on the fixture projects: before a load
// the tools say what is missing; a reload swaps the data directory and the
// workspace and ends the jobs of the load it replaces, a reload that names
// no workspace keeps the open one, the hooks stay registered; unloading
// ends the last load's jobs and the process, and the next process finds
// every job ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/json.h"
#include "devtools/e2e/plugin_session.h"
#include "devtools/e2e/tool_fixture.h"
#include "host/plugin_calls.h"
#include "tools/host_output.h"
#include "tools/process_harness.h"

namespace {

using namespace toolcases;
using e2esupport::eventually;
using e2esupport::loadedPlugin;
using namespace std::chrono_literals;

// The tool's error; the test fails when it succeeded.
std::string toolError(loadedPlugin& app, const std::string& name, const Json& args) {
  host::CallOutcome out = app.tool(name, args);
  EXPECT_FALSE(out.error) << name << ": " << out.error.text();
  EXPECT_FALSE(host::toolSucceeded(out.result)) << name << ": " << out.result.dump();
  return host::toolErrorText(out.result);
}

TEST(ReloadE2E, LoadReloadAndUnload) {
  fixtureProjects fixture;
  const fs::path tools = fixture.root() / "tools";
  const fs::path py = fixture.root() / "py";
  const fs::path firstData = fixture.dataDir();
  const fs::path secondData = fixture.base() / "data-2";
  fs::create_directories(secondData / "toolchains" / "bin");
  fs::create_symlink("/usr/bin/python3", secondData / "toolchains" / "bin" / "python");
  loadedPlugin app;

  // Before the first load the tools say what is missing.
  EXPECT_EQ(toolError(app, "devtools_info", Json::object()), "developer tools storage is not loaded");
  EXPECT_EQ(toolError(app, "list_tasks", Json::object()),
            "no workspace is open; call open_workspace with the project root");
  EXPECT_EQ(toolError(app, "manage_job", {{"action", "list"}}), "developer tools job manager is not loaded");

  host::CallOutcome loaded = app.load({{"workspace_root", tools.string()}, {"data_dir", firstData.string()}});
  ASSERT_FALSE(loaded.error) << loaded.error.text();
  Json info = app.data("devtools_info", Json::object());
  EXPECT_EQ(info["data_dir"], firstData.string());
  EXPECT_EQ(info["workspace"]["root"], tools.string());

  // A job of the first load that runs for ten minutes.
  const std::string task = app.firstTaskID();
  const Json slow = {{"task_id", task}, {"args", {"slow"}}, {"background", true}};
  const std::string first = app.data("run_task", slow).value("job_id", "");
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(eventually([&] { return processRunning(fixture.slowProcess()); }, 30s));
  const pid_t firstProcess = fixture.slowProcess();

  // Reloading with another data directory and workspace ends that job.
  loaded = app.load({{"workspace_root", py.string()}, {"data_dir", secondData.string()}});
  ASSERT_FALSE(loaded.error) << loaded.error.text();
  EXPECT_TRUE(eventually([&] { return !processRunning(firstProcess); }, 30s)) << "the first load's task still runs";
  info = app.data("devtools_info", Json::object());
  EXPECT_EQ(info["data_dir"], secondData.string());
  EXPECT_EQ(info["workspace"]["root"], py.string());
  EXPECT_TRUE(fs::exists(secondData / "developer-tools.db"));
  // The new store has never seen the job; the hooks are still registered;
  // the new load runs jobs of its own.
  EXPECT_EQ(toolError(app, "manage_job", {{"action", "status"}, {"job_id", first}}), "job not found: " + first);
  EXPECT_EQ(app.data("automation_status", Json::object())["registered_hooks"],
            Json::parse(R"(["edit-file-check", "file-writer-check", "write-file-check"])"));
  const Json tests = app.data("run_tests", Json::object());
  EXPECT_EQ(tests["status"], "succeeded") << tests.dump();
  EXPECT_EQ(tests["result"]["passed"], 1);

  // A reload that names no workspace keeps the open one; the first data
  // directory holds the job, ended by the reload.
  loaded = app.load({{"data_dir", firstData.string()}});
  ASSERT_FALSE(loaded.error) << loaded.error.text();
  info = app.data("devtools_info", Json::object());
  EXPECT_EQ(info["data_dir"], firstData.string());
  EXPECT_EQ(info["workspace"]["root"], py.string());
  const Json ended = app.data("manage_job", {{"action", "status"}, {"job_id", first}});
  EXPECT_EQ(ended["status"], "cancelled") << ended.dump();
  EXPECT_FALSE(ended.value("completed_at", "").empty());

  // Unloading ends a job of the last load too, and the process with it.
  fs::remove(tools / "started");
  app.data("open_workspace", {{"root", tools.string()}});
  const std::string last = app.data("run_task", slow).value("job_id", "");
  ASSERT_FALSE(last.empty());
  ASSERT_TRUE(eventually([&] { return processRunning(fixture.slowProcess()); }, 30s));
  const pid_t lastProcess = fixture.slowProcess();
  const auto exit = app.finish();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->success()) << exit->describe();
  EXPECT_TRUE(eventually([&] { return !processRunning(lastProcess); }, 10s)) << "the last load's task still runs";

  // The next process finds both jobs ended in the first data directory.
  const Json lookups =
      Json::array({{{"action", "status"}, {"job_id", first}}, {{"action", "status"}, {"job_id", last}}});
  testsupport::ProcessHarness host({VEXLIN_HOST_PATH, "--jsonl", "--data-dir", firstData.string(), "--config",
                                    noInstall().dump(), "--call", "manage_job=" + lookups[0].dump(), "--call",
                                    "manage_job=" + lookups[1].dump(), "--", DEVELOPER_TOOLS_PATH});
  const testsupport::HostRun r = testsupport::collect(host);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  for (const Json& call : r.all("call")) EXPECT_EQ(call["result"]["data"]["status"], "cancelled") << call.dump();
  EXPECT_EQ(r.all("call").size(), 2u);
}

}  // namespace
