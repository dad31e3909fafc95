// Task group: a thread per concurrent task, with reuse of idle threads.
//
// Locks: `mu_` guards the counts and lists; a slot's own `mu` guards its
// hand-over. Neither is held while the other is taken, nor while a task runs.
#include "base/task_group.h"

#include <algorithm>
#include <utility>

namespace base {

void TaskGroup::spawn(std::function<void()> task) {
  std::vector<std::thread> finished;
  SlotPtr slot;
  {
    std::lock_guard lock(mu_);
    reapLocked(finished);
    running_++;
    if (!idle_.empty()) {
      slot = std::move(idle_.back());
      idle_.pop_back();
      slot->listed = false;
    } else {
      workers_++;
      threads_.emplace_back([this, first = std::move(task)]() mutable { worker(std::move(first)); });
    }
  }
  if (slot) handOver(slot, std::move(task), false);
  for (auto& t : finished) t.join();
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

void TaskGroup::worker(std::function<void()> first) {
  auto slot = std::make_shared<Slot>();
  std::function<void()> task = std::move(first);
  do {
    if (task) task();
    task = nullptr;  // captures die before the task counts as finished
    std::lock_guard lock(mu_);
    if (--running_ == 0) doneCv_.notify_all();
    if (stopping_) break;
    slot->listed = true;
    idle_.push_back(slot);
  } while (nextTask(slot, task));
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
  {
    std::unique_lock lock(slot->mu);
    if (slot->cv.wait_for(lock, idleKeep_, [&] { return slot->handed; })) return take();
  }
  // Idle for too long: leave, unless a spawn took the slot meanwhile and
  // its hand-over is on the way.
  {
    std::lock_guard lock(mu_);
    if (slot->listed) {
      idle_.erase(std::find(idle_.begin(), idle_.end(), slot));
      slot->listed = false;
      return false;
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

}  // namespace base
