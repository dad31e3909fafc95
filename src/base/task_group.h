// Tasks that each run on a thread of their own, never queued behind another
// task: idle threads are reused, new ones are started when none is idle, and
// threads idle for a while end. `wait` joins everything, so no task outlives
// the group's owner.
//
// A task is handed straight to one idle thread, the one idle for the
// shortest time, which is woken alone: starting a task costs one wake-up and
// no thread contends for the group's lock to find its work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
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

  // Tasks started and not yet finished.
  size_t active() const;

 private:
  // One worker's mailbox. It is listed in `idle_` only while its thread
  // waits; whoever takes it off the list owes it one hand-over: a task, or
  // the word to end. Shared, so that a hand-over may finish after the thread.
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    bool handed = false;  // under mu
    bool end = false;     // under mu
    std::function<void()> task;
    bool listed = false;  // under the group's mu_
  };
  using SlotPtr = std::shared_ptr<Slot>;

  void worker(std::function<void()> first);
  // Waits for the next hand-over; false when the thread should end.
  bool nextTask(const SlotPtr& slot, std::function<void()>& task);
  static void handOver(const SlotPtr& slot, std::function<void()> task, bool end);
  void reapLocked(std::vector<std::thread>& out);

  const std::chrono::milliseconds idleKeep_;
  mutable std::mutex mu_;
  std::condition_variable doneCv_;  // no task left, or a worker ended
  std::vector<SlotPtr> idle_;       // waiting threads, most recently idle last
  size_t running_ = 0;              // tasks started and not finished
  size_t workers_ = 0;              // live worker threads
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // every started, not yet joined thread
  std::vector<std::thread::id> ended_;
};

}  // namespace base
