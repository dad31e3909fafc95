// The shared timer thread: a queue ordered by due time, one condition
// variable, no polling.
#include "base/timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace base {
namespace {

class TimerService {
 public:
  TimerService() : thread_([this] { run(); }) {}

  uint64_t schedule(TimerClock::time_point when, std::function<void()> fn) {
    std::lock_guard lock(mu_);
    uint64_t id = ++nextId_;
    // The thread only needs waking when this timer is due before all others.
    bool earliest = queue_.empty() || when < queue_.begin()->first.first;
    queue_.emplace(std::make_pair(when, id), std::move(fn));
    due_.emplace(id, when);
    if (earliest) cv_.notify_all();
    return id;
  }

  bool cancel(uint64_t id) {
    std::unique_lock lock(mu_);
    if (auto due = due_.find(id); due != due_.end()) {
      auto it = queue_.find(std::make_pair(due->second, id));
      due_.erase(due);
      auto fn = std::move(it->second);
      queue_.erase(it);
      lock.unlock();  // the callable's captures die outside the lock
      return true;
    }
    if (running_ == id && std::this_thread::get_id() != thread_.get_id()) {
      doneCv_.wait(lock, [&] { return running_ != id; });
    }
    return false;
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto due = queue_.begin()->first.first;
      if (TimerClock::now() < due) {
        cv_.wait_until(lock, due);
        continue;
      }
      auto first = queue_.begin();
      running_ = first->first.second;
      std::function<void()> fn = std::move(first->second);
      due_.erase(running_);
      queue_.erase(first);
      lock.unlock();
      fn();
      fn = nullptr;  // captures die before cancelTimer callers are released
      lock.lock();
      running_ = 0;
      doneCv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable doneCv_;
  // Keyed by (due, id) so equal due times keep their scheduling order.
  std::map<std::pair<TimerClock::time_point, uint64_t>, std::function<void()>> queue_;
  std::unordered_map<uint64_t, TimerClock::time_point> due_;  // id -> due time, for cancel
  uint64_t nextId_ = 0;
  uint64_t running_ = 0;
  std::thread thread_;
};

TimerService& service() {
  // Deliberately never destroyed: timers may be cancelled from static
  // destructors, and the waiting thread ends with the process.
  static TimerService* instance = [] {
    auto* s = new TimerService();
    return s;
  }();
  return *instance;
}

}  // namespace

uint64_t scheduleTimer(TimerClock::time_point when, std::function<void()> fn) {
  return service().schedule(when, std::move(fn));
}

bool cancelTimer(uint64_t id) { return id != 0 && service().cancel(id); }

Timer::Timer(TimerClock::duration after, std::function<void()> fn)
    : id_(scheduleTimer(TimerClock::now() + after, std::move(fn))) {}

Timer::Timer(Timer&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    stop();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

bool Timer::stop() { return cancelTimer(std::exchange(id_, 0)); }

}  // namespace base
