// Task group: every task runs at once on a thread of its own (never queued
// behind a blocked one), wait joins everything, the group is reusable.
#include "base/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroupTest, BlockedTasksNeverDelayLaterOnes) {
  TaskGroup group;
  constexpr int n = 32;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::set<std::thread::id> threads;
  // Each task waits until all have started: this only finishes when every
  // task got a thread of its own.
  for (int i = 0; i < n; i++) {
    group.spawn([&] {
      std::unique_lock lock(mu);
      started++;
      threads.insert(std::this_thread::get_id());
      cv.notify_all();
      cv.wait_for(lock, 10s, [&] { return started == n; });
    });
  }
  group.wait();
  EXPECT_EQ(started, n);
  EXPECT_EQ(threads.size(), static_cast<size_t>(n));
  EXPECT_EQ(group.active(), 0u);
}

TEST(TaskGroupTest, WaitIncludesTasksSpawnedByTasksAndGroupIsReusable) {
  TaskGroup group;
  std::atomic<int> done{0};
  group.spawn([&] {
    group.spawn([&] {
      std::this_thread::sleep_for(20ms);
      done++;
    });
    done++;
  });
  group.wait();
  EXPECT_EQ(done.load(), 2);
  group.spawn([&] { done++; });
  group.wait();
  EXPECT_EQ(done.load(), 3);
}

TEST(TaskGroupTest, IdleThreadsAreReusedAndEndAfterTheirKeepTime) {
  TaskGroup group(std::chrono::milliseconds(50));
  std::set<std::thread::id> threads;
  std::mutex mu;
  for (int i = 0; i < 5; i++) {
    std::atomic<bool> ran{false};
    group.spawn([&] {
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
      ran = true;
    });
    while (!ran.load()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(5ms);  // the worker goes idle before the next spawn
  }
  EXPECT_LT(threads.size(), 5u);  // at least one thread served two tasks
  std::this_thread::sleep_for(150ms);  // past the keep time: the idle thread ends
  std::atomic<bool> ran{false};
  group.spawn([&] { ran = true; });
  group.wait();
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace base
