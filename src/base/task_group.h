// Tasks that each run on a thread of their own, never queued behind another
// task: idle threads are reused, new ones are started when none is idle, and
// threads idle for a while end. `wait` joins everything, so no task outlives
// the group's owner.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

class TaskGroup {
 public:
  explicit TaskGroup(std::chrono::milliseconds idleKeep = std::chrono::seconds(10)) : idleKeep_(idleKeep) {}
  ~TaskGroup() { wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts `task` at once on an idle or new thread.
  void spawn(std::function<void()> task);

  // Waits for every task, including tasks spawned meanwhile, then joins all
  // threads. The group stays usable afterwards.
  void wait();

  // Tasks queued or running.
  size_t active() const;

 private:
  void worker();
  void reapLocked(std::vector<std::thread>& out);

  const std::chrono::milliseconds idleKeep_;
  mutable std::mutex mu_;
  std::condition_variable workCv_;  // tasks queued, or stopping
  std::condition_variable doneCv_;  // a task finished or a worker ended
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;     // workers waiting for work
  size_t running_ = 0;  // tasks being run
  size_t workers_ = 0;  // live worker threads
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // every started, not yet joined thread
  std::vector<std::thread::id> ended_;
};

}  // namespace base
