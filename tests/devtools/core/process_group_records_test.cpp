// The records of running command groups with real processes: what the next
// load ends of a killed process's groups, and what it must leave alone (a
// live owner's groups, another boot's records, a number now held by another
// process, a group id some later process took); the runner's own records
// while a command runs; killing every running group on the way out.
#include "devtools/core/process_group_records.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/scope_exit.h"
#include "devtools/core/command_runner.h"
#include "devtools/core/process_identity.h"
#include "devtools/core/running_command_groups.h"

extern char** environ;

namespace devtools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A `sleep` in process group `group` (0: a group of its own).
pid_t startSleep(pid_t group) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, group);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, "/bin/sleep", nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// Sends SIGTERM, reaps the process and returns the signal that ended it:
// SIGKILL when it had been killed before, SIGTERM when it was still running.
int endedBy(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

uint64_t startOf(pid_t pid) {
  std::optional<processStat> stat = readProcessStat(pid);
  return stat ? stat->startTime : 0;
}

class ProcessGroupRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir_ = fs::temp_directory_path() / ("group-records-" + std::to_string(::getpid()));
    fs::remove_all(dataDir_);
    fs::create_directories(dataDir_);
  }
  void TearDown() override { fs::remove_all(dataDir_); }

  std::vector<std::string> recordFiles(const processGroupRecords& records) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(records.dir(), ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    return names;
  }

  fs::path dataDir_;
};

TEST_F(ProcessGroupRecordsTest, RecordTextRoundTripsAndPartsAreRefused) {
  processGroupRecord record{4242, 1234567, 4250, 1234570, 17, "7a8a1a15-5861-4448-84da-e1e3a9670aff"};
  const std::string text = formatProcessGroupRecord(record);
  EXPECT_EQ(text, "owner 4242 1234567\ngroup 4250 1234570\nsession 17\nboot 7a8a1a15-5861-4448-84da-e1e3a9670aff\n");
  std::optional<processGroupRecord> parsed = parseProcessGroupRecord(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(formatProcessGroupRecord(*parsed), text);
  // A service started without a terminal, or a process whose session leader
  // is outside its PID namespace, is in session 0: its records still count.
  const std::string sessionZero = "owner 4242 1234567\ngroup 4250 1234570\nsession 0\nboot b\n";
  std::optional<processGroupRecord> zero = parseProcessGroupRecord(sessionZero);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->session, 0);
  EXPECT_EQ(formatProcessGroupRecord(*zero), sessionZero);
  for (const std::string bad : {"", "owner 4242 1234567\ngroup 4250 1234570\nsession 17\n",
                                "owner 4242 1234567\ngroup 4250 1234570\nsession -1\nboot b\n",
                                "owner 4242 1234567\ngroup 4250 1234570\nsession 17\nboot b\nextra\n",
                                "owner 0 1\ngroup 4250 1\nsession 17\nboot b\n",
                                "owner x 1\ngroup 4250 1\nsession 17\nboot b\n",
                                "group 4250 1\nowner 4242 1\nsession 17\nboot b\n"}) {
    EXPECT_FALSE(parseProcessGroupRecord(bad).has_value()) << bad;
  }
}

// Each case starts a leader (and a member in its group), takes the record
// the runner would write, lets `alter` change the world or the record, and
// then checks what the next load's clean-up did.
struct leftoverCase {
  std::string name;
  std::function<void(processGroupRecord&, pid_t leader, pid_t member)> alter;
  bool killed;
  bool recordKept;
};

void ownerGone(processGroupRecord& record) { record.ownerStart += 1; }

TEST_F(ProcessGroupRecordsTest, NextLoadEndsOnlyTheRecordedGroupsOfOwnersThatAreGone) {
  const std::vector<leftoverCase> cases = {
      {"leader still runs: group killed",
       [](processGroupRecord& r, pid_t, pid_t) { ownerGone(r); }, true, false},
      {"owner still runs: left alone",
       [](processGroupRecord&, pid_t, pid_t) {}, false, true},
      {"leader's pid now another process's (other start): left alone",
       [](processGroupRecord& r, pid_t, pid_t) {
         ownerGone(r);
         r.groupStart -= 1;
       },
       false, false},
      {"record of another boot: left alone",
       [](processGroupRecord& r, pid_t, pid_t) {
         ownerGone(r);
         r.bootID = "00000000-0000-0000-0000-000000000000";
       },
       false, false},
      {"leader died, member left: group killed",
       [](processGroupRecord& r, pid_t leader, pid_t) {
         ownerGone(r);
         (void)endedBy(leader);
       },
       true, false},
      {"leader died, member started before the recorded leader: left alone",
       [](processGroupRecord& r, pid_t leader, pid_t member) {
         ownerGone(r);
         r.groupStart = startOf(member) + 1;
         (void)endedBy(leader);
       },
       false, false},
      {"leader died, member in another session: left alone",
       [](processGroupRecord& r, pid_t leader, pid_t) {
         ownerGone(r);
         r.session += 1;
         (void)endedBy(leader);
       },
       false, false},
  };
  for (const leftoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t leader = startSleep(0);
    ASSERT_GT(leader, 0);
    const pid_t member = startSleep(leader);
    ASSERT_GT(member, 0);
    std::optional<processGroupRecord> record = recordOfStartedGroup(leader);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->owner, ::getpid());
    EXPECT_EQ(record->group, leader);
    c.alter(*record, leader, member);
    const processGroupRecords records(dataDir_.string());
    ASSERT_FALSE(records.add(*record));

    const int ended = records.endLeftovers();

    EXPECT_EQ(ended, c.killed ? 1 : 0);
    EXPECT_EQ(recordFiles(records).size(), c.recordKept ? 1u : 0u);
    const int expected = c.killed ? SIGKILL : SIGTERM;
    EXPECT_EQ(endedBy(member), expected);
    if (::waitpid(leader, nullptr, WNOHANG) == 0) {
      EXPECT_EQ(endedBy(leader), expected);
    }
    records.remove(*record);
  }
}

TEST_F(ProcessGroupRecordsTest, UnreadableRecordsGoOnlyWhenTheirOwnerIsGone) {
  const processGroupRecords records(dataDir_.string());
  fs::create_directories(records.dir());
  const uint64_t ourStart = startOf(::getpid());
  const std::string ours = std::to_string(::getpid()) + "-" + std::to_string(ourStart) + "-99999.tmp";
  const std::string gone = std::to_string(::getpid()) + "-" + std::to_string(ourStart + 1) + "-99999";
  for (const std::string& name : {ours, gone, std::string("not-a-record")}) {
    std::ofstream(fs::path(records.dir()) / name) << "owner 1 2\ngroup";
  }
  EXPECT_EQ(records.endLeftovers(), 0);
  EXPECT_EQ(recordFiles(records), std::vector<std::string>{ours});
}

TEST_F(ProcessGroupRecordsTest, RecordsNeverCreateTheDataDirectory) {
  const processGroupRecords records((dataDir_ / "missing").string());
  EXPECT_EQ(records.endLeftovers(), 0);
  processGroupRecord record{::getpid(), startOf(::getpid()), ::getpid(), 1, 1, currentBootID()};
  base::Error err = records.add(record);
  EXPECT_EQ(err.text(), "record running command: No such file or directory");
  EXPECT_FALSE(fs::exists(dataDir_ / "missing"));
}

TEST_F(ProcessGroupRecordsTest, RunningCommandIsRecordedUntilItEnds) {
  auto records = std::make_shared<const processGroupRecords>(dataDir_.string());
  runningCommandGroups::recordInto(records);
  base::ScopeExit detach([] { runningCommandGroups::recordInto(nullptr); });
  // The listing sees its own record, named after its owner and its group
  // (it waits a moment: the record is written just after the start).
  auto listed = runCommand(base::background(), nullptr, "sh", {"-c", "sleep 0.5; ls \"$0\"", records->dir()}, "",
                           nullptr, 0s, 0);
  ASSERT_FALSE(listed.error) << listed.error.text();
  const std::string prefix = std::to_string(::getpid()) + "-" + std::to_string(startOf(::getpid())) + "-";
  EXPECT_EQ(listed.value.Stdout.rfind(prefix, 0), 0u) << listed.value.Stdout;
  EXPECT_EQ(std::count(listed.value.Stdout.begin(), listed.value.Stdout.end(), '\n'), 1);
  EXPECT_TRUE(recordFiles(*records).empty());
}

TEST_F(ProcessGroupRecordsTest, KillAllEndsEveryRunningGroup) {
  auto records = std::make_shared<const processGroupRecords>(dataDir_.string());
  runningCommandGroups::recordInto(records);
  base::ScopeExit detach([] { runningCommandGroups::recordInto(nullptr); });
  base::WithError<commandResult> ran;
  std::thread runner([&] { ran = runCommand(base::background(), nullptr, "sleep", {"600"}, "", nullptr, 0s, 0); });
  const auto bound = std::chrono::steady_clock::now() + 30s;
  while (recordFiles(*records).empty() && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(5ms);
  runningCommandGroups::killAll();
  runner.join();
  EXPECT_EQ(ran.value.ExitCode, -1);
  EXPECT_EQ(ran.error.text(), "command failed with exit code -1: signal: killed");
  EXPECT_TRUE(recordFiles(*records).empty());
}

}  // namespace
}  // namespace devtools
