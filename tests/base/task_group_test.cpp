// Task group: below its bound every task runs at once on a thread of its own
// (never queued behind a blocked one); beyond it tasks wait in order for a
// thread; a refused thread is an error for its task; idle threads beyond
// the kept few end; wait joins everything, the group is reusable.
#include "base/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace base {
namespace {

using namespace std::chrono_literals;

// Polls an observable state of the group; the bound only keeps a broken
// group from hanging the suite.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 20000; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

TaskGroupOptions bounded(size_t maxThreads, std::chrono::milliseconds idleKeep = 10s, size_t idleKept = 0) {
  TaskGroupOptions options;
  options.maxThreads = maxThreads;
  options.idleKeep = idleKeep;
  options.idleKept = idleKept;
  return options;
}

// A latch tasks wait on until the test opens it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(TaskGroupTest, BlockedTasksNeverDelayLaterOnesBelowTheBound) {
  TaskGroup group;
  constexpr int n = 32;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::set<std::thread::id> threads;
  // Each task waits until all have started: this only finishes when every
  // task got a thread of its own.
  for (int i = 0; i < n; i++) {
    ASSERT_FALSE(group.spawn([&] {
      std::unique_lock lock(mu);
      started++;
      threads.insert(std::this_thread::get_id());
      cv.notify_all();
      cv.wait_for(lock, 10s, [&] { return started == n; });
    }));
  }
  group.wait();
  EXPECT_EQ(started, n);
  EXPECT_EQ(threads.size(), static_cast<size_t>(n));
  EXPECT_EQ(group.active(), 0u);
}

TEST(TaskGroupTest, WaitIncludesTasksSpawnedByTasksAndGroupIsReusable) {
  TaskGroup group;
  std::atomic<int> done{0};
  ASSERT_FALSE(group.spawn([&] {
    EXPECT_FALSE(group.spawn([&] {
      std::this_thread::sleep_for(20ms);
      done++;
    }));
    done++;
  }));
  group.wait();
  EXPECT_EQ(done.load(), 2);
  ASSERT_FALSE(group.spawn([&] { done++; }));
  group.wait();
  EXPECT_EQ(done.load(), 3);
  EXPECT_EQ(group.threads(), 0u);
}

TEST(TaskGroupTest, IdleThreadsAreReusedAndEndAfterTheirKeepTime) {
  TaskGroup group(std::chrono::milliseconds(50));
  std::set<std::thread::id> threads;
  std::mutex mu;
  for (int i = 0; i < 5; i++) {
    ASSERT_FALSE(group.spawn([&] {
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
    }));
    // The worker is idle again before the next spawn.
    ASSERT_TRUE(eventually([&] { return group.active() == 0 && group.idle() == 1; }));
  }
  EXPECT_EQ(threads.size(), 1u);
  ASSERT_TRUE(eventually([&] { return group.threads() == 0; }));  // past the keep time
  std::atomic<bool> ran{false};
  ASSERT_FALSE(group.spawn([&] { ran = true; }));
  group.wait();
  EXPECT_TRUE(ran.load());
}

TEST(TaskGroupTest, BeyondTheBoundTasksWaitForTheGroupsThreads) {
  TaskGroup group(bounded(3));
  Gate gate;
  std::mutex mu;
  int ran = 0;
  std::set<std::thread::id> threads;
  auto task = [&] {
    gate.wait();
    std::lock_guard lock(mu);
    ran++;
    threads.insert(std::this_thread::get_id());
  };
  for (int i = 0; i < 50; i++) ASSERT_FALSE(group.spawn(task));
  EXPECT_EQ(group.threads(), 3u);
  EXPECT_EQ(group.queued(), 47u);
  EXPECT_EQ(group.active(), 50u);
  // A task that may not queue does not start either.
  EXPECT_FALSE(group.spawnNow([] { ADD_FAILURE() << "ran beyond the bound"; }));
  gate.release();
  group.wait();
  EXPECT_EQ(ran, 50);
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(group.active(), 0u);
  EXPECT_EQ(group.queued(), 0u);
}

TEST(TaskGroupTest, QueuedTasksRunOldestFirst) {
  TaskGroup group(bounded(1));
  Gate gate;
  std::vector<int> order;  // only ever touched by the group's one thread
  ASSERT_FALSE(group.spawn([&] { gate.wait(); }));
  for (int i = 0; i < 20; i++) ASSERT_FALSE(group.spawn([&, i] { order.push_back(i); }));
  gate.release();
  group.wait();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; i++) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(TaskGroupTest, ARefusedThreadIsAnErrorForItsTaskAndTheGroupGoesOn) {
  std::atomic<int> allowed{2};
  TaskGroupOptions options;
  options.starter = [&](std::function<void()> body) -> Result<std::thread> {
    if (allowed.fetch_sub(1) <= 0) return Error::make("start a thread: Resource temporarily unavailable");
    return std::thread(std::move(body));
  };
  TaskGroup group(options);
  Gate gate;
  std::atomic<int> ran{0};
  ASSERT_FALSE(group.spawn([&] {
    gate.wait();
    ran++;
  }));
  ASSERT_FALSE(group.spawn([&] {
    gate.wait();
    ran++;
  }));
  // Its captures are destroyed, unrun, before spawn returns.
  auto captured = std::make_shared<int>(0);
  Error refused = group.spawn([&, captured] { ran += 100; });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused.text(), "start a thread: Resource temporarily unavailable");
  EXPECT_EQ(captured.use_count(), 1);
  EXPECT_FALSE(group.spawnNow([&] { ran += 100; }));
  EXPECT_EQ(group.active(), 2u);
  gate.release();
  // Threads that did start are reused once idle.
  ASSERT_TRUE(eventually([&] { return group.idle() == 2; }));
  ASSERT_FALSE(group.spawn([&] { ran++; }));
  group.wait();
  EXPECT_EQ(ran.load(), 3);
}

TEST(TaskGroupTest, AfterABurstOnlyTheKeptIdleThreadsStay) {
  TaskGroup group(bounded(16, 30ms, 2));
  Gate gate;
  for (int i = 0; i < 40; i++) ASSERT_FALSE(group.spawn([&] { gate.wait(); }));
  EXPECT_EQ(group.threads(), 16u);
  gate.release();
  ASSERT_TRUE(eventually([&] { return group.active() == 0 && group.threads() == 2; }));
  // The kept threads outlast several keep-alives and still take work.
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(group.threads(), 2u);
  std::atomic<bool> ran{false};
  ASSERT_FALSE(group.spawn([&] { ran = true; }));
  group.wait();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(group.threads(), 0u);
}

TEST(TaskGroupTest, ABurstOfQueuedTasksIsFollowedByItsOwnersCleanUpOnce) {
  TaskGroupOptions options = bounded(1);
  options.burstQueued = 5;
  std::atomic<int> cleanUps{0};
  std::atomic<int> ran{0};
  std::atomic<int> ranAtCleanUp{-1};
  options.afterBurst = [&] {
    cleanUps++;
    ranAtCleanUp = ran.load();
  };
  TaskGroup group(options);
  for (int round = 0; round < 2; round++) {
    // Round 0 queues five tasks behind a held one, round 1 only four.
    const int queued = round == 0 ? 5 : 4;
    Gate gate;
    ASSERT_FALSE(group.spawn([&] { gate.wait(); }));
    for (int i = 0; i < queued; i++) ASSERT_FALSE(group.spawn([&] { ran++; }));
    gate.release();
    group.wait();
  }
  EXPECT_EQ(ran.load(), 9);
  EXPECT_EQ(cleanUps.load(), 1);
  EXPECT_EQ(ranAtCleanUp.load(), 5);  // after the burst's last task, not before
}

}  // namespace
}  // namespace base
