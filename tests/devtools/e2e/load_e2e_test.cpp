// The developer tools process under load, watched from outside through
// /proc: a thousand tool calls of every kind in flight at once are each
// answered with their own answer, and the process's memory, threads and
// descriptors come back to where they stood before; of ten thousand
// finished jobs it keeps no more than their summaries. The figures go to
// the test's output.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// What the process may keep above its idle figures once the load has gone:
// freed heap that the allocator keeps for reuse (its per-thread arenas grow
// with the threads that served the burst), and nothing else.
constexpr int64_t rssSlackKiB = 16 * 1024;

// Request threads the plug-in keeps idle after a burst, ready for the next.
constexpr int64_t threadSlack = 4;
constexpr int64_t descriptorSlack = 0;

// What each finished job may keep in memory: its summary (the job list of
// the load shows every job it started, and a summary takes about 1 KiB),
// never its result, which only the most recent jobs keep; with it, each job
// here would take over 3 KiB.
constexpr int64_t summaryBytesPerJob = 2048;

constexpr int callsInFlight = 1000;
constexpr int searchFiles = 20;

std::string sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  char two[3];
  for (unsigned char byte : digest) {
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

std::string base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

class LoadE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("devtools-load-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // The data directory lives in memory where the machine has a memory
    // filesystem: what is measured is the process, not the disk's flushes,
    // which would only slow ten thousand jobs down.
    const fs::path memory = "/dev/shm";
    dataDir_ = (fs::is_directory(memory) ? memory : root_) / ("devtools-load-data-" + std::to_string(::getpid()));
    fs::remove_all(dataDir_);
    project_ = root_ / "project";
    e2esupport::writeMakeProject(project_);
    fs::create_directories(project_ / "notes");
    for (int k = 0; k < searchFiles; ++k) {
      std::ofstream(project_ / "notes" / ("note_" + std::to_string(k) + ".txt"))
          << "a note\nmarker_" << k << "_end\nthe end\n";
    }
  }
  void TearDown() override {
    fs::remove_all(root_);
    fs::remove_all(dataDir_);
  }

  // Loads the project; gives the id of its make task ("" after a failure).
  std::string loadProject(e2esupport::loadedPlugin& plugin) const {
    host::CallOutcome loaded = plugin.load(
        base::Json::object({{"data_dir", dataDir_.string()}, {"workspace_root", project_.string()}}));
    EXPECT_FALSE(loaded.error) << loaded.error.text();
    return loaded.error ? "" : plugin.firstTaskID();
  }

  // Waits until the figures come back within the slack of `idle` (or the
  // bound passes) and gives the last reading.
  static processFigures settled(pid_t pid, const processFigures& idle) {
    processFigures now;
    eventually(
        [&] {
          now = figuresOf(pid);
          return now.threads <= idle.threads + threadSlack && now.descriptors <= idle.descriptors + descriptorSlack &&
                 (!residentMemoryIsJudged || now.rssKiB <= idle.rssKiB + rssSlackKiB);
        },
        60s);
    return now;
  }

  fs::path root_;
  fs::path project_;
  fs::path dataDir_;
};

// One call of the mixed load and how to judge its answer.
struct loadCall {
  std::string tool;
  base::Json args;
  std::function<std::string(const base::Json& data)> wrong;  // what is wrong with the data; "" when it is right
};

std::string unless(bool right, const base::Json& data) { return right ? "" : data.dump(); }

// A match's path as the built-in scan spells it (ripgrep's begin "./").
std::string relative(std::string path) { return path.rfind("./", 0) == 0 ? path.substr(2) : path; }

TEST_F(LoadE2ETest, AThousandCallsInFlightAreEachAnsweredAndTheProcessComesBackToIdle) {
  e2esupport::loadedPlugin plugin;
  const std::string taskID = loadProject(plugin);
  ASSERT_FALSE(taskID.empty());
  // Two finished jobs, which every job list of the load must show.
  std::set<std::string> jobIDs;
  for (int i = 0; i < 2; ++i) {
    base::Json job = plugin.data("run_task", {{"task_id", taskID}});
    EXPECT_EQ(job["status"], "succeeded") << job.dump();
    jobIDs.insert(e2esupport::textAt(job, "job_id"));
  }
  const std::string dataDir = plugin.data("devtools_info", base::Json::object())["data_dir"];
  const std::string root = fs::canonical(project_).string();

  auto callFor = [&](int i) -> loadCall {
    const std::string n = std::to_string(i);
    const std::string payload = "call-" + n;
    switch (i % 8) {
      case 0:
        return {"run_utility", {{"domain", "hash"}, {"operation", "sha256"}, {"input", payload}},
                [want = sha256Hex(payload)](const base::Json& d) { return unless(d["output"] == want, d); }};
      case 1:
        return {"run_utility", {{"domain", "base64"}, {"operation", "encode"}, {"input", payload}},
                [want = base64(payload)](const base::Json& d) { return unless(d["output"] == want, d); }};
      case 2:
        return {"run_utility",
                {{"domain", "json"}, {"operation", "minify"}, {"input", "{ \"call\" : " + n + " , \"of\" : [ 1 , 2 ] }"}},
                [want = "{\"call\":" + n + ",\"of\":[1,2]}"](const base::Json& d) {
                  return unless(d["output"] == want, d);
                }};
      case 3:
        return {"run_utility",
                {{"domain", "regex"}, {"operation", "find"}, {"input", payload + "-end"},
                 {"options", {{"pattern", "([0-9]+)"}}}},
                [n](const base::Json& d) { return unless(d["output"] == base::Json::array({{n, n}}), d); }};
      case 4:
        return {"inspect_workspace", {{"section", "overview"}}, [root](const base::Json& d) {
                  return unless(d["workspace"]["root"] == root && d["workspace"]["generation"] == 1, d);
                }};
      case 5:
        return {"manage_job", {{"action", "list"}}, [jobIDs](const base::Json& d) {
                  std::set<std::string> listed;
                  for (const base::Json& job : d["jobs"]) listed.insert(e2esupport::textAt(job, "job_id"));
                  return unless(listed == jobIDs, d);
                }};
      case 6:
        return {"devtools_info", base::Json::object(),
                [dataDir](const base::Json& d) { return unless(d["data_dir"] == dataDir, d); }};
      default: {
        const std::string k = std::to_string(i % searchFiles);
        return {"search_code", {{"query", "marker_" + k + "_end"}, {"mode", "literal"}},
                [k](const base::Json& d) {
                  return unless(d["count"] == 1 && relative(e2esupport::textAt(d["matches"][0], "path")) == "notes/note_" + k + ".txt" &&
                                    d["matches"][0]["line"] == 2,
                                d);
                }};
      }
    }
  };

  // Every kind once, so that what the process sets up on first use counts
  // as idle; then the idle figures.
  for (int i = 0; i < 8; ++i) {
    loadCall call = callFor(i);
    EXPECT_EQ(call.wrong(plugin.data(call.tool, call.args)), "") << call.tool;
  }
  std::this_thread::sleep_for(1s);
  const processFigures idle = figuresOf(plugin.pid());

  // The process is stopped while the calls go out, so that all of them are
  // waiting for their answers when it goes on.
  ASSERT_GT(plugin.pid(), 0);
  ASSERT_EQ(::kill(plugin.pid(), SIGSTOP), 0);
  std::vector<host::CallOutcome> outcomes(callsInFlight);
  std::vector<loadCall> calls;
  for (int i = 0; i < callsInFlight; ++i) calls.push_back(callFor(i));
  std::atomic<int> issued{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < callsInFlight; ++i) {
    callers.emplace_back([&, i] {
      issued++;
      outcomes[static_cast<size_t>(i)] = plugin.tool(calls[static_cast<size_t>(i)].tool, calls[static_cast<size_t>(i)].args);
    });
  }
  EXPECT_TRUE(eventually([&] { return issued.load() == callsInFlight; }, 120s));
  // The peak while they are served.
  std::atomic<bool> served{false};
  processFigures peak = idle;
  std::thread watcher([&] {
    while (!served.load()) {
      processFigures now = figuresOf(plugin.pid());
      peak.threads = std::max(peak.threads, now.threads);
      peak.descriptors = std::max(peak.descriptors, now.descriptors);
      peak.rssKiB = std::max(peak.rssKiB, now.rssKiB);
      std::this_thread::sleep_for(5ms);
    }
  });
  ASSERT_EQ(::kill(plugin.pid(), SIGCONT), 0);
  for (std::thread& caller : callers) caller.join();
  served = true;
  watcher.join();

  int wrong = 0;
  for (int i = 0; i < callsInFlight; ++i) {
    const host::CallOutcome& out = outcomes[static_cast<size_t>(i)];
    std::string why;
    if (out.error) {
      why = out.error.text();
    } else if (!host::toolSucceeded(out.result)) {
      why = out.result.dump();
    } else {
      why = calls[static_cast<size_t>(i)].wrong(out.result["data"]);
    }
    if (!why.empty() && ++wrong <= 5) ADD_FAILURE() << "call " << i << " (" << calls[static_cast<size_t>(i)].tool << "): " << why;
  }
  EXPECT_EQ(wrong, 0);

  const processFigures after = settled(plugin.pid(), idle);
  std::printf("[ figures  ] idle: %s\n[ figures  ] peak with %d calls in flight: %s\n[ figures  ] after: %s\n",
              describe(idle).c_str(), callsInFlight, describe(peak).c_str(), describe(after).c_str());
  EXPECT_LE(after.threads, idle.threads + threadSlack) << describe(after);
  EXPECT_LE(after.descriptors, idle.descriptors + descriptorSlack) << describe(after);
  if (residentMemoryIsJudged) {
    EXPECT_LE(after.rssKiB, idle.rssKiB + rssSlackKiB) << describe(after);
  }
  // Still serving.
  EXPECT_EQ(plugin.data("run_utility", {{"domain", "hex"}, {"operation", "encode"}, {"input", "ok"}})["output"], "6f6b");
}

// Runs `count` diagnostics jobs to their end, eight at a time. The project's
// one component (make's) has no checkers, so each job ends at once, with its
// result; it has a summary for the list of the load's jobs, and a result and
// log that only the most recent jobs keep in memory.
void runJobs(e2esupport::loadedPlugin& plugin, int count) {
  std::atomic<int> next{0};
  std::atomic<int> failed{0};
  std::mutex firstFailureMu;
  std::string firstFailure;
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      while (next.fetch_add(1) < count) {
        host::CallOutcome out = plugin.tool("run_diagnostics", base::Json::object());
        if (!out.error && host::toolSucceeded(out.result) && out.result["data"]["status"] == "succeeded") continue;
        if (failed.fetch_add(1) == 0) {
          std::lock_guard lock(firstFailureMu);
          firstFailure = out.error ? out.error.text() : out.result.dump();
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(failed.load(), 0) << firstFailure;
}

TEST_F(LoadE2ETest, TenThousandFinishedJobsKeepOnlyTheirSummaries) {
  e2esupport::loadedPlugin plugin;
  ASSERT_FALSE(loadProject(plugin).empty());

  const processFigures idle = figuresOf(plugin.pid());
  runJobs(plugin, 1000);
  std::this_thread::sleep_for(1s);
  const processFigures afterThousand = figuresOf(plugin.pid());
  runJobs(plugin, 9000);
  // Threads that served the calls may still be on their way out.
  processFigures afterTenThousand;
  eventually(
      [&] {
        afterTenThousand = figuresOf(plugin.pid());
        return afterTenThousand.threads <= afterThousand.threads &&
               afterTenThousand.descriptors <= afterThousand.descriptors;
      },
      60s);

  base::Json jobs = plugin.data("manage_job", {{"action", "list"}, {"limit", 200}});
  EXPECT_EQ(jobs["jobs"].size(), 200u);
  std::printf("[ figures  ] loaded: %s\n[ figures  ] 1,000 jobs finished: %s\n[ figures  ] 10,000 jobs finished: %s\n",
              describe(idle).c_str(), describe(afterThousand).c_str(), describe(afterTenThousand).c_str());
  if (residentMemoryIsJudged) {
    EXPECT_LE(afterTenThousand.rssKiB, afterThousand.rssKiB + 9000 * summaryBytesPerJob / 1024);
  }
  EXPECT_LE(afterTenThousand.threads, afterThousand.threads);
  EXPECT_LE(afterTenThousand.descriptors, afterThousand.descriptors);
}

}  // namespace
