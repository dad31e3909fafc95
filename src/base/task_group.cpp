// Task group: a bounded set of threads with a queue behind it, reuse of idle
// threads and a keep-alive for the idle ones beyond a few.
//
// Locks: `mu_` guards the counts, lists and the queue; a slot's own `mu`
// guards its hand-over. Neither is held while the other is taken, nor while
// a task runs, nor while a task's captures are destroyed.
#include "base/task_group.h"

#include <algorithm>
#include <utility>

namespace base {

TaskGroup::TaskGroup(TaskGroupOptions options) : options_(std::move(options)) {}

bool TaskGroup::startLocked(std::unique_lock<std::mutex>& lock, std::function<void()>& task, Error& refused) {
  std::vector<std::thread> finished;
  reapLocked(finished);
  bool started = false;
  if (!idle_.empty()) {
    SlotPtr slot = std::move(idle_.back());
    idle_.pop_back();
    slot->listed = false;
    running_++;
    lock.unlock();
    handOver(slot, std::move(task), false);
    started = true;
  } else if (options_.maxThreads == 0 || workers_ < options_.maxThreads) {
    // The new thread finds its first task in its own slot, so a refused
    // start leaves the task here to be destroyed outside the lock.
    auto slot = std::make_shared<Slot>();
    slot->task = std::move(task);
    slot->handed = true;
    Result<std::thread> thread = options_.starter ? options_.starter([this, slot] { worker(slot); })
                                                  : startThread([this, slot] { worker(slot); });
    if (thread.ok()) {
      running_++;
      workers_++;
      threads_.push_back(std::move(*thread));
      started = true;
    } else {
      refused = thread.error();
      task = std::move(slot->task);
    }
    lock.unlock();
  } else {
    lock.unlock();
  }
  for (auto& t : finished) t.join();
  return started;
}

Error TaskGroup::spawn(std::function<void()> task) {
  std::unique_lock lock(mu_);
  if (idle_.empty() && options_.maxThreads != 0 && workers_ >= options_.maxThreads) {
    running_++;
    waiting_.push_back(std::move(task));
    if (waiting_.size() >= options_.burstQueued) burst_ = true;
    return {};
  }
  Error refused;
  if (startLocked(lock, task, refused)) return {};
  task = nullptr;  // unrun, destroyed outside the lock
  return refused ? refused : Error::make("start a thread: no thread is free");
}

bool TaskGroup::spawnNow(std::function<void()> task) {
  std::unique_lock lock(mu_);
  Error refused;
  if (startLocked(lock, task, refused)) return true;
  task = nullptr;
  return false;
}

void TaskGroup::handOver(const SlotPtr& slot, std::function<void()> task, bool end) {
  {
    std::lock_guard lock(slot->mu);
    slot->task = std::move(task);
    slot->end = end;
    slot->handed = true;
  }
  slot->cv.notify_one();
}

void TaskGroup::worker(const SlotPtr& slot) {
  std::function<void()> task;
  {
    std::lock_guard lock(slot->mu);
    slot->handed = false;
    task = std::move(slot->task);
    slot->task = nullptr;
  }
  bool lastOfBurst = false;
  for (;;) {
    if (task) task();
    task = nullptr;  // captures die before the task counts as finished
    if (lastOfBurst && options_.afterBurst) options_.afterBurst();
    lastOfBurst = false;
    std::unique_lock lock(mu_);
    if (--running_ == 0) doneCv_.notify_all();
    if (!waiting_.empty()) {
      // Counted in running_ since it was queued.
      task = std::move(waiting_.front());
      waiting_.pop_front();
      if (waiting_.empty() && burst_) {
        burst_ = false;
        lastOfBurst = true;
      }
      continue;
    }
    if (stopping_) break;
    slot->listed = true;
    idle_.push_back(slot);
    lock.unlock();
    if (!nextTask(slot, task)) break;
  }
  std::lock_guard lock(mu_);
  workers_--;
  ended_.push_back(std::this_thread::get_id());
  doneCv_.notify_all();
}

bool TaskGroup::nextTask(const SlotPtr& slot, std::function<void()>& task) {
  auto take = [&] {
    slot->handed = false;
    task = std::move(slot->task);
    slot->task = nullptr;
    return !slot->end;
  };
  for (;;) {
    {
      std::unique_lock lock(slot->mu);
      if (slot->cv.wait_for(lock, options_.idleKeep, [&] { return slot->handed; })) return take();
    }
    // Idle for the keep-alive: leave, unless few enough threads are idle to
    // keep this one, or a spawn took the slot meanwhile and its hand-over is
    // on the way.
    {
      std::lock_guard lock(mu_);
      if (!slot->listed) break;
      if (idle_.size() > options_.idleKept) {
        idle_.erase(std::find(idle_.begin(), idle_.end(), slot));
        slot->listed = false;
        return false;
      }
    }
  }
  std::unique_lock lock(slot->mu);
  slot->cv.wait(lock, [&] { return slot->handed; });
  return take();
}

void TaskGroup::reapLocked(std::vector<std::thread>& out) {
  if (ended_.empty()) return;
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (std::find(ended_.begin(), ended_.end(), it->get_id()) != ended_.end()) {
      out.push_back(std::move(*it));
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  ended_.clear();
}

void TaskGroup::wait() {
  std::vector<SlotPtr> waiting;
  {
    std::unique_lock lock(mu_);
    doneCv_.wait(lock, [&] { return running_ == 0; });
    stopping_ = true;
    waiting.swap(idle_);
    for (const SlotPtr& slot : waiting) slot->listed = false;
  }
  for (const SlotPtr& slot : waiting) handOver(slot, nullptr, true);
  std::vector<std::thread> all;
  {
    std::unique_lock lock(mu_);
    doneCv_.wait(lock, [&] { return workers_ == 0; });
    all.swap(threads_);
    ended_.clear();
    stopping_ = false;
  }
  for (auto& t : all) t.join();
}

size_t TaskGroup::active() const {
  std::lock_guard lock(mu_);
  return running_;
}

size_t TaskGroup::queued() const {
  std::lock_guard lock(mu_);
  return waiting_.size();
}

size_t TaskGroup::threads() const {
  std::lock_guard lock(mu_);
  return workers_;
}

size_t TaskGroup::idle() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

}  // namespace base
