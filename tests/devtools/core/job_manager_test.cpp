// Job manager with a real store in a temporary directory: the concurrency
// limit and the queue, cancellation while queued and running, the capped log,
// snapshots, waiting, stored jobs of an earlier process, bounded shutdown and
// work that outlives its manager.
#include "devtools/core/job_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "devtools/core/command_runner.h"
#include "devtools/core/job_store_fixture.h"
#include "devtools/core/manage_job_tool.h"

namespace devtools {
namespace {

using namespace std::chrono_literals;

class JobManagerTest : public devtoolstest::jobStoreTest {
 protected:
  // Work that blocks until released (or cancelled) and reports which.
  struct Gate {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
  };
  static jobWork gated(Gate& gate) {
    return [&gate](const base::ContextPtr& ctx, jobState&) -> base::WithError<std::optional<base::Json>> {
      gate.started.set_value();
      while (gate.released.wait_for(1ms) != std::future_status::ready) {
        if (ctx->done()) return {std::nullopt, ctx->err()};
      }
      return {base::Json::object({{"ok", true}}), base::Error()};
    };
  }
};

TEST_F(JobManagerTest, LimitIsClamped) {
  EXPECT_EQ(jobManager::newJobManager(store_, 0)->limit(), 1);
  EXPECT_EQ(jobManager::newJobManager(store_, -3)->limit(), 1);
  EXPECT_EQ(jobManager::newJobManager(store_, 99)->limit(), 16);
  EXPECT_EQ(jobManager::newJobManager(store_, 4)->limit(), 4);
}

TEST_F(JobManagerTest, LimitOneKeepsSecondJobQueuedUntilFirstEnds) {
  makeManager(1);
  Gate first;
  auto a = jobs_->start("task", "ws", gated(first));
  first.started.get_future().wait();
  std::atomic<bool> secondRan{false};
  auto b = jobs_->start("task", "ws", [&](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> {
    secondRan = true;
    return {};
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(b->snapshot(false, 0)["status"], "queued");
  EXPECT_EQ(b->snapshot(false, 0)["phase"], "queued");
  EXPECT_FALSE(secondRan.load());
  // The store shows both at once.
  auto stored = store_->jobRecord(b->id());
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->Status, "queued");

  first.release.set_value();
  auto done = jobs_->wait(b->id(), 10s);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ((*done)["status"], "succeeded");
  EXPECT_EQ((*done)["phase"], "complete");
  EXPECT_TRUE(secondRan.load());
  EXPECT_EQ((*jobs_->wait(a->id(), 10s))["result"], base::Json::object({{"ok", true}}));
}

TEST_F(JobManagerTest, CancellingQueuedJobNeverRunsIt) {
  makeManager(1);
  Gate first;
  jobs_->start("task", "", gated(first));
  first.started.get_future().wait();
  std::atomic<bool> ran{false};
  auto queued = jobs_->start("task", "", [&](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> {
    ran = true;
    return {};
  });
  EXPECT_TRUE(queued->cancelJob());
  auto snap = queued->snapshot(false, 0);
  EXPECT_EQ(snap["status"], "cancelled");
  EXPECT_EQ(snap["phase"], "cancelling");
  EXPECT_FALSE(queued->cancelJob());
  first.release.set_value();
  auto done = jobs_->wait(queued->id(), 10s);
  EXPECT_EQ((*done)["phase"], "cancelled");
  EXPECT_EQ((*done)["error"], "context canceled");
  EXPECT_FALSE(ran.load());
}

TEST_F(JobManagerTest, QueuedJobsHoldNoThread) {
  auto workers = std::make_shared<jobWorkers>();
  makeManager(3, workers);
  std::vector<std::unique_ptr<Gate>> gates;
  std::vector<std::shared_ptr<jobState>> running;
  for (int i = 0; i < 3; i++) {
    gates.push_back(std::make_unique<Gate>());
    running.push_back(jobs_->start("task", "", gated(*gates.back())));
  }
  for (auto& gate : gates) gate->started.get_future().wait();
  std::vector<std::shared_ptr<jobState>> queued;
  for (int i = 0; i < 20; i++) {
    queued.push_back(jobs_->start("task", "", [](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> {
      return {base::Json::object({{"queued", true}}), base::Error()};
    }));
  }
  // Only the three running jobs have a worker.
  EXPECT_EQ(workers->active(), 3u);
  for (const auto& job : queued) EXPECT_EQ(job->status(), "queued");

  for (auto& gate : gates) gate->release.set_value();
  for (const auto& job : queued) {
    auto done = jobs_->wait(job->id(), 10s);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ((*done)["status"], "succeeded");
  }
  for (const auto& job : running) EXPECT_EQ((*jobs_->wait(job->id(), 10s))["status"], "succeeded");
  // With nothing left to run, the workers end.
  EXPECT_TRUE(workers->waitUntil(base::Clock::now() + 10s));
  EXPECT_EQ(workers->active(), 0u);
}

TEST_F(JobManagerTest, QueuedJobsRunInTheOrderTheyWereStarted) {
  makeManager(1);
  Gate first;
  jobs_->start("task", "", gated(first));
  first.started.get_future().wait();
  std::mutex orderMu;
  std::vector<int> order;
  std::vector<std::shared_ptr<jobState>> queued;
  for (int i = 0; i < 8; i++) {
    queued.push_back(jobs_->start("task", "", [&, i](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> {
      std::lock_guard lock(orderMu);
      order.push_back(i);
      return {};
    }));
  }
  first.release.set_value();
  for (const auto& job : queued) ASSERT_TRUE(job->waitFinished(nullptr, base::Clock::now() + 10s));
  std::lock_guard lock(orderMu);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(JobManagerTest, CancellingRunningJobEndsItCancelled) {
  makeManager(2);
  Gate gate;
  auto job = jobs_->start("task", "", gated(gate));
  gate.started.get_future().wait();
  EXPECT_TRUE(job->cancelJob());
  auto done = jobs_->wait(job->id(), 10s);
  EXPECT_EQ((*done)["status"], "cancelled");
  EXPECT_EQ((*done)["phase"], "cancelled");
  EXPECT_EQ((*done)["error"], "context canceled");
  EXPECT_TRUE(done->contains("completed_at"));
  auto stored = store_->jobRecord(job->id());
  EXPECT_EQ(stored->Status, "cancelled");
}

TEST_F(JobManagerTest, AWaitWhoseCallerGivesUpEndsAtOnceAndTheJobGoesOn) {
  makeManager(2);
  Gate gate;
  auto job = jobs_->start("task", "", gated(gate));
  gate.started.get_future().wait();
  auto caller = base::withCancel(base::background());
  auto waiting = std::async(std::launch::async, [&] { return jobs_->wait(caller.ctx, job->id(), 30s); });
  caller.cancel();
  base::Result<base::Json> given = waiting.get();
  ASSERT_FALSE(given.ok());
  EXPECT_EQ(given.error().text(), "context canceled");
  EXPECT_EQ((*jobs_->storedSnapshot(job->id(), false, 0))["status"], "running");
  gate.release.set_value();
  EXPECT_EQ((*jobs_->wait(job->id(), 10s))["status"], "succeeded");
}

TEST_F(JobManagerTest, FailingWorkAndProgress) {
  makeManager(2);
  auto job = jobs_->start("diagnostics", "w1", [](const base::ContextPtr&, jobState& j) -> base::WithError<std::optional<base::Json>> {
    j.setProgress(1, 3, "one of three");
    j.setPhase("checking", "");
    return {std::nullopt, base::Error::make("checker crashed")};
  });
  auto done = *jobs_->wait(job->id(), 10s);
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["phase"], "failed");
  EXPECT_EQ(done["error"], "checker crashed");
  EXPECT_EQ(done["message"], "one of three");
  EXPECT_EQ(done["progress_percent"], 33.333333333333336);
  EXPECT_EQ(*base::encodeJson(done["progress_percent"]), "33.333333333333336");
  EXPECT_FALSE(done.contains("result"));
  auto zero = jobs_->start("x", "", [](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> { return {}; });
  EXPECT_FALSE((*jobs_->wait(zero->id(), 10s)).contains("progress_percent"));
}

TEST_F(JobManagerTest, LogIsCappedWithOneMarkerLine) {
  auto job = jobState::newJobState(nullptr, "k", "", 10);
  job->appendLog("abcde");
  job->appendLog("fghijklmn");
  EXPECT_EQ(job->snapshot(true, 0)["log"], "[earlier log truncated]\nefghijklmn");
  job->appendLog("z");
  EXPECT_EQ(job->snapshot(true, 0)["log"], "[earlier log truncated]\nfghijklmnz");
  job->appendLog("");
  auto snap = job->snapshot(true, 1000);
  EXPECT_EQ(snap["log"], "");
  EXPECT_EQ(snap["log_cursor"], 34.0);
  EXPECT_EQ(snap["log_bytes"], 34.0);
  EXPECT_EQ(job->snapshot(true, -5)["log"], "[earlier log truncated]\nfghijklmnz");

  // Many small writes through a small cap keep the newest bytes.
  auto big = jobState::newJobState(nullptr, "k", "", 100);
  std::string all;
  for (int i = 0; i < 5000; i++) {
    std::string piece = std::to_string(i) + ",";
    big->appendLog(piece);
    all += piece;
  }
  EXPECT_EQ(big->snapshot(true, 0)["log"], "[earlier log truncated]\n" + all.substr(all.size() - 100));
}

TEST_F(JobManagerTest, LogLinesAreTimeStamped) {
  auto job = jobState::newJobState(nullptr, "k", "", 0);
  job->logf("run {}", "go test ./...");
  std::string log = job->snapshot(true, 0)["log"];
  ASSERT_EQ(log.size(), std::string("[hh:mm:ss] run go test ./...\n").size()) << log;
  EXPECT_EQ(log[0], '[');
  EXPECT_EQ(log[3], ':');
  EXPECT_EQ(log[6], ':');
  EXPECT_EQ(log.substr(9), "] run go test ./...\n");
}

TEST_F(JobManagerTest, ManageJobActions) {
  makeManager(2);
  Gate gate;
  auto running = jobs_->start("tests", "", gated(gate));
  gate.started.get_future().wait();
  running->appendLog("line one\n");

  struct Case {
    base::Json args;
    std::string wantError;  // empty: success
  };
  const std::vector<Case> cases = {
      {base::Json::object({{"action", "status"}}), "job_id is required"},
      {base::Json::object({{"action", "logs"}, {"job_id", ""}}), "job_id is required"},
      {base::Json::object({{"action", "status"}, {"job_id", "nope"}}), "job not found: nope"},
      {base::Json::object({{"action", "cancel"}, {"job_id", "nope"}}), "running job not found: nope"},
      {base::Json::object({{"action", "cancel"}}), "running job not found: "},
      {base::Json::object({{"action", "purge"}}), "unsupported job action \"purge\""},
      {base::Json::object({{"action", "list"}, {"limit", 0}}), ""},
      {base::Json::object(), ""},
  };
  for (const auto& c : cases) {
    auto got = manageJob(base::background(), *jobs_, c.args);
    if (c.wantError.empty()) {
      EXPECT_FALSE(got.error) << c.args << ": " << got.error.text();
      ASSERT_TRUE(got.value);
      EXPECT_TRUE(got.value->Success);
      EXPECT_EQ((*got.value->Data)["jobs"].size(), 1u) << c.args;
    } else {
      EXPECT_EQ(got.error.text(), c.wantError) << c.args;
    }
  }

  auto logs = manageJob(base::background(), *jobs_,
                        base::Json::object({{"action", "logs"}, {"job_id", running->id()}, {"log_cursor", 5}}));
  ASSERT_TRUE(logs.value);
  EXPECT_EQ((*logs.value->Data)["log"], "one\n");
  EXPECT_EQ((*logs.value->Data)["log_cursor"], 9.0);

  auto cancel = manageJob(base::background(), *jobs_, base::Json::object({{"action", "cancel"}, {"job_id", running->id()}}));
  ASSERT_TRUE(cancel.value);
  EXPECT_EQ((*cancel.value->Data)["status"], "cancelled");
  auto waited = manageJob(base::background(), *jobs_,
                          base::Json::object({{"action", "wait"}, {"job_id", running->id()}, {"wait_seconds", 10}}));
  EXPECT_EQ((*waited.value->Data)["phase"], "cancelled");
}

TEST_F(JobManagerTest, ListIsNewestFirstAndLimited) {
  makeManager(16);
  for (int i = 0; i < 60; i++) {
    jobs_->start(i % 2 ? "odd" : "even", "", [](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> { return {}; });
  }
  for (int64_t limit : {0, 500}) EXPECT_EQ(jobs_->snapshots("", limit).size(), 50u);
  EXPECT_EQ(jobs_->snapshots("odd", 200).size(), 30u);
  auto snaps = jobs_->snapshots("", 60);
  for (size_t i = 1; i < snaps.size(); i++) {
    EXPECT_GE(snaps[i - 1]["started_at"].get<std::string>(), snaps[i]["started_at"].get<std::string>());
  }
}

TEST_F(JobManagerTest, StoredJobsOfAnEarlierProcessCanBeInspectedNotCancelled) {
  // A job left "running" by a process that died: the next open interrupts it.
  developerJobRecord row;
  row.ID = "11111111-2222-4333-8444-555555555555";
  row.Kind = "tests";
  row.Status = "running";
  row.Phase = "running";
  row.Log = "partial output\n";
  row.ResultJSON = R"({"n":1})";
  row.StartedAt = base::Time::now();
  row.UpdatedAt = row.StartedAt;
  ASSERT_FALSE(store_->saveJobRecord(row));
  ASSERT_FALSE(store_->close());
  auto reopened = openDeveloperStore(dir_.string());
  ASSERT_TRUE(reopened.ok());
  store_ = *reopened;
  makeManager(1);

  auto status = manageJob(base::background(), *jobs_, base::Json::object({{"action", "status"}, {"job_id", row.ID}}));
  ASSERT_TRUE(status.value) << status.error.text();
  EXPECT_EQ((*status.value->Data)["status"], "interrupted");
  EXPECT_EQ((*status.value->Data)["phase"], "application_restarted");
  EXPECT_EQ((*status.value->Data)["result"], base::Json::object({{"n", 1}}));
  auto logs = manageJob(base::background(), *jobs_, base::Json::object({{"action", "logs"}, {"job_id", row.ID}}));
  EXPECT_EQ((*logs.value->Data)["log"], "partial output\n");
  auto cancel = manageJob(base::background(), *jobs_, base::Json::object({{"action", "cancel"}, {"job_id", row.ID}}));
  EXPECT_EQ(cancel.error.text(), "running job not found: " + row.ID);
}

TEST_F(JobManagerTest, WaitForJobContextCancelsTheJobWhenTheRequestEnds) {
  makeManager(2);
  Gate gate;
  auto job = jobs_->start("task", "", gated(gate));
  gate.started.get_future().wait();
  auto request = base::withTimeout(base::background(), 20ms);
  auto got = waitForJobContext(request.ctx, *job);
  EXPECT_EQ(got.error.text(), "context deadline exceeded");
  EXPECT_EQ(got.value["status"], "cancelled");
  EXPECT_TRUE(job->waitFinished(nullptr, base::Clock::now() + 10s));
}

TEST_F(JobManagerTest, ShutdownIsBoundedWhenWorkIgnoresCancellation) {
  makeManager(2);
  std::promise<void> started;
  std::atomic<bool> stop{false};
  auto job = jobs_->start("stubborn", "", [&](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> {
    started.set_value();
    while (!stop.load()) std::this_thread::sleep_for(5ms);
    return {};
  });
  started.get_future().wait();
  auto before = std::chrono::steady_clock::now();
  jobs_->shutdown();
  auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 5s);
  EXPECT_FALSE(job->finished());
  stop = true;
  jobs_.reset();  // joins the worker, which now ends
  EXPECT_TRUE(job->finished());
}

TEST_F(JobManagerTest, WorkOutlivingItsManagerIsCutOffFromTheStore) {
  auto workers = std::make_shared<jobWorkers>();
  makeManager(2, workers);
  // Held by the work itself: it outlives this test's manager.
  struct Straggler {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended{false};
  };
  auto straggler = std::make_shared<Straggler>();
  auto job = jobs_->start("stubborn", "", [straggler](const base::ContextPtr&, jobState& j) -> base::WithError<std::optional<base::Json>> {
    straggler->started.set_value();
    // Ignores cancellation. The bound only keeps a broken manager from
    // hanging the test run; the test releases the work long before.
    bool released = straggler->released.wait_for(60s) == std::future_status::ready;
    j.appendLog("after release\n");
    j.setProgress(1, 1, "late");
    straggler->ended = true;
    return {base::Json::object({{"released", released}}), base::Error()};
  });
  straggler->started.get_future().wait();

  jobs_->shutdown();
  EXPECT_FALSE(job->finished());
  auto atShutdown = store_->jobRecord(job->id());
  ASSERT_TRUE(atShutdown.ok());
  EXPECT_EQ(atShutdown->Status, "cancelled");
  EXPECT_EQ(atShutdown->Phase, "cancelling");
  EXPECT_FALSE(atShutdown->CompletedAt.has_value());

  // Destroying the manager does not wait for the work.
  jobs_.reset();
  EXPECT_FALSE(straggler->ended.load());
  EXPECT_FALSE(workers->waitUntil(base::Clock::now()));

  straggler->release.set_value();
  EXPECT_TRUE(workers->waitUntil(base::Clock::now() + 30s));
  EXPECT_TRUE(straggler->ended.load());
  ASSERT_TRUE(job->finished());
  // The job itself went on in memory...
  auto snap = job->snapshot(true, 0);
  EXPECT_EQ(snap["status"], "cancelled");
  EXPECT_EQ(snap["phase"], "cancelling");
  EXPECT_EQ(snap["message"], "late");
  EXPECT_EQ(snap["log"], "after release\n");
  EXPECT_EQ(snap["result"], base::Json::object({{"released", true}}));
  EXPECT_TRUE(snap.contains("completed_at"));
  // ...but its row stays as the shutdown left it.
  auto after = store_->jobRecord(job->id());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->Log, "");
  EXPECT_EQ(after->Message, "");
  EXPECT_EQ(after->ResultJSON, "");
  EXPECT_FALSE(after->CompletedAt.has_value());
  EXPECT_TRUE(*after == *atShutdown);
}

TEST_F(JobManagerTest, JobsStartedAfterShutdownFailCancelled) {
  makeManager(1);
  jobs_->shutdown();
  auto job = jobs_->start("late", "", [](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> { return {}; });
  ASSERT_TRUE(job->waitFinished(nullptr, base::Clock::now() + 10s));
  auto snap = job->snapshot(false, 0);
  EXPECT_EQ(snap["status"], "failed");
  EXPECT_EQ(snap["error"], "context canceled");
}

// Work that ends as soon as the manager's ending cancels it may return
// before the shutdown marks its job; the job ends cancelled all the same, not
// failed. A manager destroyed without a shutdown shows it: nothing else
// marks the job there.
TEST_F(JobManagerTest, WorkEndedByItsManagerEndingEndsCancelled) {
  makeManager(1);
  Gate gate;
  auto job = jobs_->start("task", "", gated(gate));
  gate.started.get_future().wait();
  jobs_.reset();  // ends the queue, then waits for the manager's own worker
  ASSERT_TRUE(job->finished());
  auto snap = job->snapshot(false, 0);
  EXPECT_EQ(snap["status"], "cancelled");
  EXPECT_EQ(snap["phase"], "cancelled");
  EXPECT_EQ(snap["error"], "context canceled");
  EXPECT_EQ(store_->jobRecord(job->id())->Status, "cancelled");
}

TEST_F(JobManagerTest, ShutdownEndsQueuedJobsWithoutRunningThem) {
  makeManager(1);
  Gate first;
  auto runningJob = jobs_->start("task", "", gated(first));
  first.started.get_future().wait();

  struct Case {
    bool cancelFirst;
    std::string wantStatus;
    std::string wantPhase;
  };
  const std::vector<Case> cases = {
      {false, "failed", "failed"},
      {true, "cancelled", "cancelled"},
  };
  std::atomic<int> ran{0};
  auto token = std::make_shared<int>(0);
  std::vector<std::shared_ptr<jobState>> queued;
  for (const auto& c : cases) {
    queued.push_back(jobs_->start("task", "", [&ran, token](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> {
      ran++;
      return {};
    }));
    if (c.cancelFirst) {
      EXPECT_TRUE(queued.back()->cancelJob());
    }
  }
  std::weak_ptr<int> held = token;
  token.reset();

  jobs_->shutdown();
  for (size_t i = 0; i < cases.size(); i++) {
    ASSERT_TRUE(queued[i]->finished()) << i;
    auto snap = queued[i]->snapshot(false, 0);
    EXPECT_EQ(snap["status"], cases[i].wantStatus) << i;
    EXPECT_EQ(snap["phase"], cases[i].wantPhase) << i;
    EXPECT_EQ(snap["error"], "context canceled") << i;
    EXPECT_EQ(store_->jobRecord(queued[i]->id())->Status, cases[i].wantStatus) << i;
  }
  EXPECT_EQ(ran.load(), 0);
  // Their work, and what it held, is gone with them.
  EXPECT_TRUE(held.expired());
  EXPECT_TRUE(runningJob->finished());
}

TEST_F(JobManagerTest, WorkIsDroppedWhenItsJobFinishes) {
  makeManager(1);
  Gate first;
  jobs_->start("task", "", gated(first));
  first.started.get_future().wait();

  // One job that runs and one cancelled while queued; each work holds a
  // token that only it keeps alive.
  auto ranToken = std::make_shared<int>(1);
  auto cancelledToken = std::make_shared<int>(2);
  std::weak_ptr<int> ranHeld = ranToken;
  std::weak_ptr<int> cancelledHeld = cancelledToken;
  auto work = [](std::shared_ptr<int> token) {
    return [token = std::move(token)](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> {
      return {base::Json::object({{"token", *token}}), base::Error()};
    };
  };
  auto ran = jobs_->start("task", "", work(std::move(ranToken)));
  auto cancelled = jobs_->start("task", "", work(std::move(cancelledToken)));
  EXPECT_TRUE(cancelled->cancelJob());
  EXPECT_FALSE(ranHeld.expired());
  EXPECT_FALSE(cancelledHeld.expired());

  first.release.set_value();
  ASSERT_TRUE(ran->waitFinished(nullptr, base::Clock::now() + 10s));
  ASSERT_TRUE(cancelled->waitFinished(nullptr, base::Clock::now() + 10s));
  EXPECT_TRUE(ranHeld.expired());
  EXPECT_TRUE(cancelledHeld.expired());
  EXPECT_EQ(ran->snapshot(false, 0)["result"], base::Json::object({{"token", 1}}));
  EXPECT_EQ(cancelled->snapshot(false, 0)["phase"], "cancelled");
}

// True while `pid` names a live process (a zombie counts as gone).
bool alive(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return false;
  char state = '?';
  int scanned = std::fscanf(f, "%*d %*s %c", &state);
  std::fclose(f);
  return scanned == 1 && state != 'Z' && state != 'X';
}

TEST_F(JobManagerTest, ShutdownKillsTheCommandsOfRunningJobs) {
  makeManager(2);
  auto job = jobs_->start("tests", "", [](const base::ContextPtr& ctx, jobState& j) -> base::WithError<std::optional<base::Json>> {
    // The shell and its background child share the command's process group.
    auto run = runCommand(ctx, &j, "sh", {"-c", "sleep 598.5 & echo child=$! shell=$$; wait"}, "", nullptr,
                          std::chrono::seconds(0), 0);
    return {std::nullopt, run.error};
  });
  std::string log;
  // The first log line names the command (and so these words); the output
  // follows it.
  auto printed = [&] { return log.find("\nchild=") != std::string::npos && log.find('\n', log.rfind("shell=")) != std::string::npos; };
  for (int i = 0; i < 5000 && !printed(); i++) {
    std::this_thread::sleep_for(1ms);
    log = job->snapshot(true, 0)["log"];
  }
  auto childAt = log.rfind("child=");
  auto shellAt = log.rfind("shell=");
  ASSERT_NE(shellAt, std::string::npos) << log;
  pid_t child = std::stoi(log.substr(childAt + 6));
  pid_t shell = std::stoi(log.substr(shellAt + 6));
  EXPECT_TRUE(alive(child));
  EXPECT_TRUE(alive(shell));

  jobs_->shutdown();
  EXPECT_TRUE(job->finished());
  EXPECT_EQ(job->snapshot(false, 0)["status"], "cancelled");
  for (int i = 0; i < 2000 && alive(child); i++) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(alive(child));
  EXPECT_FALSE(alive(shell));
}

}  // namespace
}  // namespace devtools
