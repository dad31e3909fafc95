// Tasks on a bounded set of threads. A task goes at once to an idle thread
// of the group, or to a new one while the group has fewer threads than its
// bound; beyond the bound it waits in a queue, first come first served, for
// the next thread that comes free. Idle threads beyond a few end after a
// keep-alive. `wait` joins everything, so no task outlives the group's
// owner.
//
// A task is handed straight to one idle thread, the one idle for the
// shortest time, which is woken alone: starting a task costs one wake-up and
// no thread contends for the group's lock to find its work.
//
// The system may refuse a new thread: the task that needed it is then not
// started and `spawn` says why, so the caller can fail that one piece of
// work instead of the process ending.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/thread_start.h"

namespace base {

struct TaskGroupOptions {
  // Threads the group runs at most; 0 leaves them unbounded.
  size_t maxThreads = 0;
  // How long an idle thread beyond `idleKept` waits for work before it ends.
  std::chrono::milliseconds idleKeep = std::chrono::seconds(10);
  // Idle threads that stay whatever the keep-alive, ready for the next burst.
  size_t idleKept = 0;
  // How threads are started (default: startThread).
  ThreadStarter starter;
  // Called once a queue that grew to `burstQueued` tasks has been worked
  // off, on the thread that ran its last task, outside the group's lock:
  // where the owner gives back what the burst left behind.
  std::function<void()> afterBurst;
  size_t burstQueued = 256;
};

class TaskGroup {
 public:
  TaskGroup() : TaskGroup(TaskGroupOptions{}) {}
  explicit TaskGroup(std::chrono::milliseconds idleKeep) : TaskGroup(keepingIdleFor(idleKeep)) {}
  explicit TaskGroup(TaskGroupOptions options);
  ~TaskGroup() { wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts `task` on an idle or new thread, or queues it when the group is
  // at its bound. Fails, with `task` destroyed unrun, only when a thread was
  // needed and the system refused it.
  [[nodiscard]] Error spawn(std::function<void()> task);

  // Starts `task` only if a thread is free for it now (idle, or new within
  // the bound); never queues. False, with `task` destroyed unrun, otherwise.
  bool spawnNow(std::function<void()> task);

  // Waits for every task, including tasks spawned or queued meanwhile, then
  // joins all threads. The group stays usable afterwards.
  void wait();

  // Tasks started or queued and not yet finished.
  size_t active() const;
  // Tasks waiting in the queue for a thread.
  size_t queued() const;
  // Live threads, busy or idle.
  size_t threads() const;
  // Threads waiting for work.
  size_t idle() const;

 private:
  static TaskGroupOptions keepingIdleFor(std::chrono::milliseconds idleKeep) {
    TaskGroupOptions options;
    options.idleKeep = idleKeep;
    return options;
  }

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

  // Hands `task` to an idle or new thread; false when neither is to be had
  // (`refused` then tells whether the system refused a thread). The lock is
  // mu_, held on entry and released on return.
  bool startLocked(std::unique_lock<std::mutex>& lock, std::function<void()>& task, Error& refused);
  void worker(const SlotPtr& slot);
  // Waits for the next hand-over; false when the thread should end.
  bool nextTask(const SlotPtr& slot, std::function<void()>& task);
  static void handOver(const SlotPtr& slot, std::function<void()> task, bool end);
  void reapLocked(std::vector<std::thread>& out);

  const TaskGroupOptions options_;
  mutable std::mutex mu_;
  std::condition_variable doneCv_;              // no task left, or a worker ended
  std::vector<SlotPtr> idle_;                   // waiting threads, most recently idle last; under mu_
  std::deque<std::function<void()>> waiting_;   // queued tasks, oldest first; under mu_
  size_t running_ = 0;                          // tasks started or queued, not finished; under mu_
  size_t workers_ = 0;                          // live worker threads; under mu_
  bool stopping_ = false;                       // under mu_
  bool burst_ = false;                          // the queue reached burstQueued; under mu_
  std::vector<std::thread> threads_;            // every started, not yet joined thread; under mu_
  std::vector<std::thread::id> ended_;          // under mu_
};

}  // namespace base
