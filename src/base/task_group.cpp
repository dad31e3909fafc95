// Task group: a thread per concurrent task, with reuse of idle threads.
#include "base/task_group.h"

#include <algorithm>
#include <utility>

namespace base {

void TaskGroup::spawn(std::function<void()> task) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mu_);
    reapLocked(finished);
    queue_.push_back(std::move(task));
    // Every queued task needs a waiting worker of its own, or a new one.
    if (queue_.size() <= idle_) {
      workCv_.notify_one();
    } else {
      workers_++;
      threads_.emplace_back([this] { worker(); });
    }
  }
  for (auto& t : finished) t.join();
}

void TaskGroup::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      running_++;
      lock.unlock();
      task();
      task = nullptr;  // captures die outside the lock
      lock.lock();
      running_--;
      doneCv_.notify_all();
      continue;
    }
    if (stopping_) break;
    idle_++;
    bool woke = workCv_.wait_for(lock, idleKeep_, [&] { return !queue_.empty() || stopping_; });
    idle_--;
    if (!woke) break;  // idle for too long
  }
  workers_--;
  ended_.push_back(std::this_thread::get_id());
  doneCv_.notify_all();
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
  std::vector<std::thread> all;
  {
    std::unique_lock lock(mu_);
    doneCv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    stopping_ = true;
    workCv_.notify_all();
    doneCv_.wait(lock, [&] { return workers_ == 0; });
    all.swap(threads_);
    ended_.clear();
    stopping_ = false;
  }
  for (auto& t : all) t.join();
}

size_t TaskGroup::active() const {
  std::lock_guard lock(mu_);
  return queue_.size() + running_;
}

}  // namespace base
