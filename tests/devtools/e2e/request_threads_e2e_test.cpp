// Slow calls beyond what the process may run at once: ten thousand
// manage_job waits in flight are served by a bounded set of threads and
// each gets its answer, and the process comes back to its idle threads and
// memory; in a pids cgroup the system's refusal of a thread fails only the
// call that needed it, never the process and its jobs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/json.h"
#include "devtools/e2e/plugin_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2esupport::describe;
using e2esupport::eventually;
using e2esupport::figuresOf;
using e2esupport::processFigures;
using e2esupport::residentMemoryIsJudged;

// The SDK's bound on request threads and the idle ones it keeps.
constexpr int64_t requestThreadBound = 64;
constexpr int64_t keptIdleThreads = 4;
// Beside the request threads while a job runs: its worker, its command's two
// output copiers.
constexpr int64_t jobThreads = 3;
constexpr int64_t rssSlackKiB = 16 * 1024;

// The answers of many calls started at once, counted as they arrive.
class answers {
 public:
  std::function<void(host::CallOutcome)> collector() {
    return [this](host::CallOutcome out) {
      std::lock_guard lock(mu_);
      std::string kind;
      if (out.error) {
        kind = "error: " + out.error.text();
      } else if (!host::toolSucceeded(out.result)) {
        kind = "failed: " + host::toolErrorText(out.result);
      } else {
        kind = "status " + e2esupport::textAt(out.result["data"], "status");
      }
      kinds_[kind]++;
      count_++;
      cv_.notify_all();
    };
  }
  bool waitFor(int n, std::chrono::seconds bound) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [&] { return count_ >= n; });
  }
  std::map<std::string, int> kinds() {
    std::lock_guard lock(mu_);
    return kinds_;
  }
  static std::string describe(const std::map<std::string, int>& kinds) {
    std::string text;
    for (const auto& [kind, n] : kinds) text += std::to_string(n) + " × " + kind + "; ";
    return text;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
  std::map<std::string, int> kinds_;
};

// Samples the process's threads until stopped; keeps the peak.
class threadPeak {
 public:
  explicit threadPeak(pid_t pid) : sampler_([this, pid] {
      while (!stop_.load()) {
        peak_ = std::max(peak_.load(), figuresOf(pid).threads);
        std::this_thread::sleep_for(2ms);
      }
    }) {}
  ~threadPeak() { stop(); }
  int64_t stop() {
    stop_ = true;
    if (sampler_.joinable()) sampler_.join();
    return peak_.load();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> peak_{0};
  std::thread sampler_;
};

class RequestThreadsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("devtools-request-threads-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "project");
    // "nap" sleeps for NAP seconds and ends well.
    std::ofstream(root_ / "project" / "Makefile") << ".PHONY: quick nap\nquick: ;\nnap:\n\tsleep $(NAP)\n";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string load(e2esupport::loadedPlugin& plugin) const {
    host::CallOutcome loaded = plugin.load(base::Json::object(
        {{"data_dir", (root_ / "data").string()}, {"workspace_root", (root_ / "project").string()}}));
    EXPECT_FALSE(loaded.error) << loaded.error.text();
    return loaded.error ? "" : plugin.firstTaskID();
  }

  // A background job of the project's make that sleeps `seconds`.
  static std::string startNap(e2esupport::loadedPlugin& plugin, const std::string& task, int seconds) {
    base::Json job = plugin.data(
        "run_task", {{"task_id", task}, {"args", {"nap", "NAP=" + std::to_string(seconds)}}, {"background", true}});
    return e2esupport::textAt(job, "job_id");
  }

  static base::Json waitArgs(const std::string& job) {
    return {{"action", "wait"}, {"job_id", job}, {"wait_seconds", 30}};
  }

  fs::path root_;
};

TEST_F(RequestThreadsE2ETest, TenThousandWaitsInFlightStayWithinTheThreadBoundAndEachGetsItsAnswer) {
  e2esupport::loadedPlugin plugin;
  const std::string task = load(plugin);
  ASSERT_FALSE(task.empty());
  // What the process sets up on first use (a job run, a wait) counts as idle.
  base::Json warm = plugin.data("run_task", {{"task_id", task}, {"args", {"quick"}}});
  EXPECT_EQ(warm["status"], "succeeded") << warm.dump();
  EXPECT_EQ(plugin.data("manage_job", waitArgs(e2esupport::textAt(warm, "job_id")))["status"], "succeeded");
  std::this_thread::sleep_for(3s);  // past the keep-alive of the threads that served the warm-up
  const processFigures idle = figuresOf(plugin.pid());

  const std::string job = startNap(plugin, task, 3);
  ASSERT_FALSE(job.empty());
  constexpr int waits = 10000;
  answers got;
  threadPeak peak(plugin.pid());
  for (int i = 0; i < waits; ++i) plugin.startTool("manage_job", waitArgs(job), got.collector());
  ASSERT_TRUE(got.waitFor(waits, 300s)) << answers::describe(got.kinds());
  const int64_t peakThreads = peak.stop();

  // Every wait saw the job end, whether it waited for it or came after.
  EXPECT_EQ(got.kinds(), (std::map<std::string, int>{{"status succeeded", waits}})) << answers::describe(got.kinds());
  EXPECT_LE(peakThreads, idle.threads + requestThreadBound + jobThreads) << "idle: " << describe(idle);

  processFigures after;
  eventually(
      [&] {
        after = figuresOf(plugin.pid());
        return after.threads <= idle.threads + keptIdleThreads &&
               (!residentMemoryIsJudged || after.rssKiB <= idle.rssKiB + rssSlackKiB);
      },
      60s);
  std::printf("[ figures  ] idle: %s\n[ figures  ] peak threads with %d waits in flight: %lld\n[ figures  ] after: %s\n",
              describe(idle).c_str(), waits, static_cast<long long>(peakThreads), describe(after).c_str());
  EXPECT_LE(after.threads, idle.threads + keptIdleThreads) << describe(after);
  if (residentMemoryIsJudged) {
    EXPECT_LE(after.rssKiB, idle.rssKiB + rssSlackKiB) << describe(after);
  }
  EXPECT_EQ(plugin.data("run_utility", {{"domain", "hex"}, {"operation", "encode"}, {"input", "ok"}})["output"], "6f6b");
}

// A pids cgroup of this test's own, where the machine has the controller
// and the test may make one (as root).
class pidsCgroup {
 public:
  pidsCgroup() {
    if (::geteuid() != 0) {
      why_ = "not root";
      return;
    }
    const std::string name = "devtools-request-threads-" + std::to_string(::getpid());
    std::error_code ec;
    if (fs::is_directory("/sys/fs/cgroup/pids")) {
      dir_ = fs::path("/sys/fs/cgroup/pids") / name;  // cgroup v1
    } else {
      std::ifstream controllers("/sys/fs/cgroup/cgroup.subtree_control");
      std::string line;
      std::getline(controllers, line);
      if (line.find("pids") == std::string::npos) {
        why_ = "no pids cgroup controller is enabled";
        return;
      }
      dir_ = fs::path("/sys/fs/cgroup") / name;  // cgroup v2
    }
    if (!fs::create_directory(dir_, ec) || ec) {
      why_ = "cannot make " + dir_.string() + ": " + ec.message();
      dir_.clear();
    }
  }
  ~pidsCgroup() {
    if (dir_.empty()) return;
    // Empty once the application and its children have ended.
    eventually([&] { return ::rmdir(dir_.c_str()) == 0; }, 10s);
  }
  const std::string& unavailable() const { return why_; }

  bool write(const std::string& file, const std::string& value) const {
    std::ofstream out(dir_ / file);
    out << value << std::flush;
    return static_cast<bool>(out);
  }
  size_t processes() const {
    std::ifstream in(dir_ / "cgroup.procs");
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.empty() ? 0 : 1;
    return n;
  }
  int64_t current() const {
    std::ifstream in(dir_ / "pids.current");
    int64_t n = -1;
    in >> n;
    return n;
  }

 private:
  fs::path dir_;
  std::string why_;
};

TEST_F(RequestThreadsE2ETest, InAPidsCgroupARefusedThreadFailsOnlyTheCallThatNeededIt) {
  pidsCgroup cgroup;
  if (!cgroup.unavailable().empty()) GTEST_SKIP() << "pids cgroup: " << cgroup.unavailable();
  {
    e2esupport::loadedPlugin plugin;
    ASSERT_TRUE(cgroup.write("pids.max", "120"));
    ASSERT_TRUE(cgroup.write("cgroup.procs", std::to_string(plugin.pid())));
    const std::string task = load(plugin);
    ASSERT_FALSE(task.empty());
    const int64_t loadedThreads = figuresOf(plugin.pid()).threads;

    // Three hundred waits where at most 120 threads and processes may be:
    // the bound keeps the process below the limit, and every wait is answered.
    const std::string job = startNap(plugin, task, 2);
    ASSERT_FALSE(job.empty());
    answers first;
    for (int i = 0; i < 300; ++i) plugin.startTool("manage_job", waitArgs(job), first.collector());
    ASSERT_TRUE(first.waitFor(300, 120s)) << answers::describe(first.kinds());
    EXPECT_EQ(first.kinds(), (std::map<std::string, int>{{"status succeeded", 300}}))
        << answers::describe(first.kinds());

    // Now the limit leaves room for a few threads only: calls that get no
    // thread fail with the reason, the others are answered as ever, and the
    // process and its job go on.
    // The threads that served the first burst have ended, and the second
    // job's make and sleep run (in the cgroup too), before the limit tightens.
    ASSERT_TRUE(eventually(
        [&] { return figuresOf(plugin.pid()).threads <= loadedThreads + keptIdleThreads + jobThreads; }, 30s));
    const std::string second = startNap(plugin, task, 4);
    ASSERT_FALSE(second.empty());
    ASSERT_TRUE(eventually([&] { return !e2esupport::runningIn(root_ / "project").empty() && cgroup.processes() >= 3; },
                           10s));
    ASSERT_TRUE(cgroup.write("pids.max", std::to_string(cgroup.current() + 3)));
    answers tight;
    for (int i = 0; i < 100; ++i) plugin.startTool("manage_job", waitArgs(second), tight.collector());
    ASSERT_TRUE(tight.waitFor(100, 120s)) << answers::describe(tight.kinds());
    const std::map<std::string, int> kinds = tight.kinds();
    int refused = 0;
    for (const auto& [kind, n] : kinds) {
      if (kind.rfind("failed: run request: start a thread: ", 0) == 0) {
        refused += n;
      } else {
        EXPECT_EQ(kind, "status succeeded") << answers::describe(kinds);
      }
    }
    EXPECT_GT(refused, 0) << answers::describe(kinds);
    std::printf("[ figures  ] with pids.max at pids.current + 3: %s\n", answers::describe(kinds).c_str());

    ASSERT_TRUE(cgroup.write("pids.max", "max"));
    base::Json status = plugin.data("manage_job", {{"action", "status"}, {"job_id", second}});
    EXPECT_EQ(status["status"], "succeeded") << status.dump();
    std::optional<host::ExitStatus> exit = plugin.finish();
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->success()) << exit->describe();
  }
}

}  // namespace
