// The developer tools process when what it stands on fails: its standard
// input closed halfway through a request, its data directory on a full disk
// or a read-only mount, its database locked by another process. It says
// what went wrong, stays up where it can, ends in order where it cannot,
// and leaves the database whole with every earlier row in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "devtools/e2e/plugin_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2esupport::dbAccess;
using e2esupport::eventually;
using e2esupport::integrityCheck;
using e2esupport::loadedPlugin;
using e2esupport::queryRows;
using e2esupport::textAt;
using ::testing::HasSubstr;

// A tmpfs mounted at `dir` in a mount namespace of the calling thread's own,
// made private first so that no mount here reaches the machine's; the
// processes the thread starts from now on share it. Unmounted at the end.
class privateTmpfs {
 public:
  privateTmpfs(const fs::path& dir, const std::string& size) : dir_(dir) {
    fs::create_directories(dir);
    if (::unshare(CLONE_NEWNS) != 0) {
      fail("unshare(CLONE_NEWNS)");
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      fail("make / private");
      return;
    }
    const std::string options = "size=" + size + ",mode=0700";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      fail("mount tmpfs");
      return;
    }
    mounted_ = true;
  }
  ~privateTmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  privateTmpfs(const privateTmpfs&) = delete;
  privateTmpfs& operator=(const privateTmpfs&) = delete;

  // Why nothing was mounted ("" when it was), and whether that is because
  // this process may not mount at all.
  const std::string& failure() const { return failure_; }
  bool notPermitted() const { return notPermitted_; }

  bool remountReadOnly() {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
  }

 private:
  void fail(const std::string& what) {
    notPermitted_ = errno == EPERM || errno == EACCES;
    failure_ = what + ": " + std::strerror(errno);
  }

  fs::path dir_;
  bool mounted_ = false;
  bool notPermitted_ = false;
  std::string failure_;
};

// Fills the filesystem of `file` to its last byte; false when something
// other than a full disk stopped the writing.
bool fillDisk(const fs::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::string block(64 * 1024, 'x');
  for (size_t size = block.size(); size > 0; size /= 2) {
    while (std::fwrite(block.data(), 1, size, f) == size) {
    }
    if (errno != ENOSPC) {
      std::fclose(f);
      return false;
    }
    std::clearerr(f);
  }
  std::fclose(f);
  return true;
}

std::string settingValue(const fs::path& db, const std::string& key, dbAccess access = dbAccess::reading) {
  auto rows = queryRows(db, "SELECT value_json FROM developer_setting_records WHERE key = '" + key + "'", access);
  return rows.size() == 1 ? rows[0][0] : "";
}

std::vector<std::vector<std::string>> jobRows(const fs::path& db, dbAccess access = dbAccess::reading) {
  return queryRows(db, "SELECT id, status FROM developer_job_records ORDER BY id", access);
}

base::Json debounce(int ms) { return {{"settings", {{"debounce_ms", ms}}}}; }

class FaultE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(root_);
    e2esupport::writeMakeProject(project_);
  }
  void TearDown() override {
    for (const auto& p : e2esupport::runningIn(project_)) ::kill(-p.group, SIGKILL);
    fs::remove_all(root_);
  }

  base::Json config(const fs::path& dataDir) const {
    return base::Json::object({{"data_dir", dataDir.string()}, {"workspace_root", project_.string()}});
  }

  // Loads a process on `dataDir`, runs `jobs` quick jobs and sets the
  // debounce to 777: the earlier rows a fault must leave intact. Gives the
  // jobs' ids.
  std::vector<std::vector<std::string>> earlierRows(const fs::path& dataDir, int jobs) {
    loadedPlugin plugin;
    host::CallOutcome loaded = plugin.load(config(dataDir));
    EXPECT_FALSE(loaded.error) << loaded.error.text();
    const std::string task = plugin.firstTaskID();
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < jobs; ++i) {
      base::Json job = plugin.data("run_task", {{"task_id", task}});
      rows.push_back({textAt(job, "job_id"), textAt(job, "status")});
    }
    plugin.data("configure_workspace", debounce(777));
    std::optional<host::ExitStatus> exit = plugin.finish();
    EXPECT_TRUE(exit && exit->success());
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  const fs::path root_ = fs::temp_directory_path() / ("devtools-faults-" + std::to_string(::getpid()));
  const fs::path project_ = root_ / "project";
};

// How standard input ends halfway through a request.
struct halfFrame {
  std::string name;
  std::string bytes;
};

void PrintTo(const halfFrame& frame, std::ostream* os) { *os << frame.name; }

std::vector<halfFrame> halfFrames() {
  const std::string body =
      R"({"jsonrpc":"2.0","id":"half","kind":"REQUEST","method":"tool.execute",)"
      R"("params":{"name":"run_utility","args":{"domain":"hex","operation":"encode","input":"never"}}})";
  std::string length(4, '\0');
  for (int i = 0; i < 4; ++i) length[static_cast<size_t>(i)] = static_cast<char>((body.size() >> (8 * (3 - i))) & 0xff);
  return {{"inside the length", length.substr(0, 2)}, {"inside the body", length + body.substr(0, body.size() / 2)}};
}

class HalfFrameTest : public FaultE2ETest, public ::testing::WithParamInterface<halfFrame> {};

TEST_P(HalfFrameTest, InputEndingMidRequestEndsTheProcessInOrder) {
  const fs::path data = root_ / "data";
  loadedPlugin plugin;
  ASSERT_FALSE(plugin.load(config(data)).error);
  const std::string task = plugin.firstTaskID();
  const std::string finished = textAt(plugin.data("run_task", {{"task_id", task}}), "job_id");
  // One job in the background, and one a call waits for.
  const std::string background = textAt(
      plugin.data("run_task", {{"task_id", task}, {"args", {"slow", "ID=background"}}, {"background", true}}),
      "job_id");
  host::CallOutcome waited;
  std::thread waiting([&] { waited = plugin.tool("run_task", {{"task_id", task}, {"args", {"slow", "ID=waited"}}}); });
  ASSERT_TRUE(eventually(
      [&] { return fs::exists(project_ / "started-background") && fs::exists(project_ / "started-waited"); }, 60s));

  ASSERT_FALSE(plugin.stream().write(GetParam().bytes.data(), GetParam().bytes.size()));
  plugin.closeInput();
  std::optional<host::ExitStatus> exit = plugin.waitExit(60s);
  waiting.join();
  ASSERT_TRUE(exit.has_value()) << "still running a minute after its input ended";
  EXPECT_TRUE(exit->success()) << exit->describe();
  // The waiting call was answered on the way down.
  EXPECT_FALSE(waited.error) << waited.error.text();
  EXPECT_EQ(textAt(waited.result, "error"), "context canceled") << waited.result.dump();

  EXPECT_TRUE(eventually([&] { return e2esupport::runningIn(project_).empty(); }, 30s));
  EXPECT_EQ(e2esupport::entriesIn((data / "running-commands").string()), 0);
  const fs::path db = data / "developer-tools.db";
  EXPECT_EQ(integrityCheck(db), "ok");
  std::vector<std::vector<std::string>> rows = queryRows(db, "SELECT id, status, phase, error FROM developer_job_records");
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    EXPECT_EQ(row[1], row[0] == finished ? "succeeded" : "cancelled")
        << (row[0] == background ? "background" : "waited for") << ": " << row[2] << ": " << row[3];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HalfFrameTest, ::testing::ValuesIn(halfFrames()),
                         [](const ::testing::TestParamInfo<halfFrame>& c) {
                           std::string name;
                           for (char ch : c.param.name) name += ch == ' ' ? '_' : ch;
                           return name;
                         });

// The data directory on a small filesystem of the test's own.
class PrivateDiskTest : public FaultE2ETest {
 protected:
  void SetUp() override {
    FaultE2ETest::SetUp();
    mount_.emplace(disk_, "4m");
    if (mount_->notPermitted()) GTEST_SKIP() << "this process may not mount a filesystem: " << mount_->failure();
    ASSERT_EQ(mount_->failure(), "");
  }
  void TearDown() override {
    mount_.reset();
    FaultE2ETest::TearDown();
  }

  const fs::path disk_ = root_ / "disk";
  const fs::path data_ = disk_ / "data";
  const fs::path db_ = data_ / "developer-tools.db";
  std::optional<privateTmpfs> mount_;
};

TEST_F(PrivateDiskTest, AFullDiskFailsWritesClearlyAndLeavesTheDatabaseWhole) {
  const auto earlier = earlierRows(data_, 3);

  {
    loadedPlugin plugin;
    ASSERT_FALSE(plugin.load(config(data_)).error);
    ASSERT_TRUE(fillDisk(disk_ / "filler"));
    host::CallOutcome write = plugin.tool("configure_workspace", debounce(888));
    ASSERT_FALSE(write.error) << write.error.text();
    EXPECT_FALSE(host::toolSucceeded(write.result));
    EXPECT_THAT(textAt(write.result, "error"), HasSubstr("database or disk is full")) << write.result.dump();
    // The process stays up, and what it has can still be read.
    EXPECT_EQ(plugin.data("devtools_info", base::Json::object())["settings"]["debounce_ms"], 777);
    EXPECT_EQ(plugin.data("manage_job", {{"action", "status"}, {"job_id", earlier[0][0]}})["status"], "succeeded");
    std::optional<host::ExitStatus> exit = plugin.finish();
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->success()) << exit->describe();
  }
  EXPECT_EQ(integrityCheck(db_), "ok");
  EXPECT_EQ(jobRows(db_), earlier);
  EXPECT_EQ(settingValue(db_, "debounce_ms"), "777");

  // With room again, writing works again.
  fs::remove(disk_ / "filler");
  {
    loadedPlugin plugin;
    ASSERT_FALSE(plugin.load(config(data_)).error);
    plugin.data("configure_workspace", debounce(999));
  }
  EXPECT_EQ(integrityCheck(db_), "ok");
  EXPECT_EQ(jobRows(db_), earlier);
  EXPECT_EQ(settingValue(db_, "debounce_ms"), "999");
}

TEST_F(PrivateDiskTest, AReadOnlyDataDirectoryFailsTheLoadClearlyAndChangesNothing) {
  const auto earlier = earlierRows(data_, 2);
  ASSERT_TRUE(mount_->remountReadOnly()) << std::strerror(errno);

  struct Case {
    std::string name;
    fs::path dataDir;
    std::string error;
  };
  const std::vector<Case> cases = {
      // SQLite opens the file for reading only, and then cannot open its
      // write-ahead log: the pragma's error comes back as it is.
      {"the database made before", data_, "unable to open database file"},
      {"no data directory yet", disk_ / "new", "create developer tools data directory: mkdir " +
                                                  (disk_ / "new").string() + ": read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadedPlugin plugin;
    host::CallOutcome loaded = plugin.load(config(c.dataDir));
    ASSERT_TRUE(loaded.error);
    EXPECT_THAT(loaded.error.text(), HasSubstr(c.error));
    // Not loaded, but serving: a tool call is refused, and the process ends
    // in order when its input does.
    host::CallOutcome call = plugin.tool("devtools_info", base::Json::object());
    EXPECT_FALSE(call.error) << call.error.text();
    EXPECT_EQ(textAt(call.result, "error"), "developer tools storage is not loaded") << call.result.dump();
    plugin.closeInput();
    std::optional<host::ExitStatus> exit = plugin.waitExit(60s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->success()) << exit->describe();
  }
  EXPECT_EQ(integrityCheck(db_, dbAccess::immutable), "ok");
  EXPECT_EQ(jobRows(db_, dbAccess::immutable), earlier);
  EXPECT_EQ(settingValue(db_, "debounce_ms", dbAccess::immutable), "777");
}

TEST_F(FaultE2ETest, ALockedDatabaseHoldsWritesForTheBusyTimeOut) {
  const fs::path data = root_ / "data";
  const fs::path db = data / "developer-tools.db";
  const auto earlier = earlierRows(data, 1);
  loadedPlugin plugin;
  ASSERT_FALSE(plugin.load(config(data)).error);

  // This process, another than the application, takes the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);

  // Reading goes on; writing waits out the busy time-out and fails.
  EXPECT_EQ(plugin.data("devtools_info", base::Json::object())["settings"]["debounce_ms"], 777);
  const auto before = std::chrono::steady_clock::now();
  host::CallOutcome refused = plugin.tool("configure_workspace", debounce(888));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  std::printf("[ figures  ] a write against the held lock failed after %lld ms\n",
              static_cast<long long>(waited.count()));
  ASSERT_FALSE(refused.error) << refused.error.text();
  EXPECT_FALSE(host::toolSucceeded(refused.result));
  EXPECT_THAT(textAt(refused.result, "error"), HasSubstr("database is locked")) << refused.result.dump();

  // A write that starts while the lock is held goes through once it is
  // released within the time-out.
  host::CallOutcome accepted;
  std::thread writer([&] { accepted = plugin.tool("configure_workspace", debounce(999)); });
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  writer.join();
  sqlite3_close(other);
  EXPECT_FALSE(accepted.error) << accepted.error.text();
  EXPECT_TRUE(host::toolSucceeded(accepted.result)) << accepted.result.dump();
  EXPECT_EQ(plugin.data("devtools_info", base::Json::object())["settings"]["debounce_ms"], 999);

  std::optional<host::ExitStatus> exit = plugin.finish();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->success()) << exit->describe();
  EXPECT_EQ(integrityCheck(db), "ok");
  EXPECT_EQ(jobRows(db), earlier);
  EXPECT_EQ(settingValue(db, "debounce_ms"), "999");
}

}  // namespace
