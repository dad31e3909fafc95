// A process killed with SIGKILL while a job runs loses nothing it had
// persisted, leaves no command of the job running, and the next open of the
// store marks the job interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "devtools/core/store.h"
#include "tools/process_harness.h"

namespace {

// The fixture's long command while it runs (a zombie's command line is
// empty).
std::vector<pid_t> runningSleeps() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string text(256, '\0');
    FILE* f = std::fopen((entry.path() / "cmdline").c_str(), "rb");
    if (f == nullptr) continue;
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    const std::string wanted = std::string("sleep") + '\0' + "599.25" + '\0';
    if (text == wanted) found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

TEST(JobCrashTest, KilledProcessLeavesInterruptedJobWithItsLog) {
  auto dir = std::filesystem::temp_directory_path() / ("job-crash-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::string jobID;
  {
    testsupport::ProcessHarness fixture({JOB_CRASH_FIXTURE_PATH, dir.string()});
    ASSERT_TRUE(fixture.waitForStdout("ready\n")) << fixture.err();
    // "ready" comes just before the command starts.
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (runningSleeps().empty() && std::chrono::steady_clock::now() < started) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(runningSleeps().empty());
    fixture.signal(SIGKILL);
    fixture.finish();
  }
  // The command dies with the process by its parent-death signal.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!runningSleeps().empty() && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t left : runningSleeps()) {
    ADD_FAILURE() << "sleep " << left << " outlived the killed process";
    ::kill(left, SIGKILL);
  }
  auto store = devtools::openDeveloperStore(dir.string());
  ASSERT_TRUE(store.ok()) << store.error().text();
  auto rows = (*store)->jobRecords("tests", 0);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  const auto& row = rows->front();
  EXPECT_EQ(row.Status, "interrupted");
  EXPECT_EQ(row.Phase, "application_restarted");
  EXPECT_EQ(row.Error, "application process stopped before the job completed");
  EXPECT_EQ(row.WorkspaceID, "ws-1");
  EXPECT_EQ(row.Progress, 1);
  EXPECT_EQ(row.Total, 4);
  EXPECT_EQ(row.Message, "one of four");
  EXPECT_EQ(row.Log, "first line of output\n");
  EXPECT_TRUE(row.CompletedAt.has_value());
  (*store)->close().ignore();
  std::filesystem::remove_all(dir);
}

}  // namespace
