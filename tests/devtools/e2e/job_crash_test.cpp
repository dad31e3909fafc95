// A process killed with SIGKILL while a job runs loses nothing it had
// persisted, and the next open of the store marks the job interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "devtools/core/store.h"
#include "tools/process_harness.h"

namespace {

// Ends the fixture's long command, which outlives its killed parent.
void killOrphanedSleep() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string text(256, '\0');
    FILE* f = std::fopen((entry.path() / "cmdline").c_str(), "rb");
    if (f == nullptr) continue;
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    const std::string wanted = std::string("sleep") + '\0' + "599.25" + '\0';
    if (text == wanted) ::kill(std::stoi(entry.path().filename().string()), SIGKILL);
  }
}

TEST(JobCrashTest, KilledProcessLeavesInterruptedJobWithItsLog) {
  auto dir = std::filesystem::temp_directory_path() / ("job-crash-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::string jobID;
  {
    testsupport::ProcessHarness fixture({JOB_CRASH_FIXTURE_PATH, dir.string()});
    ASSERT_TRUE(fixture.waitForStdout("ready\n")) << fixture.err();
    fixture.signal(SIGKILL);
    fixture.finish();
  }
  killOrphanedSleep();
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
