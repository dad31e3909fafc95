// jobWorkers: a task group that also counts its tasks, so that an owner can
// wait for them with a bound before it joins them.
#include "devtools/core/job_workers.h"

#include <utility>

namespace devtools {

jobWorkers::~jobWorkers() { group_.wait(); }

base::Error jobWorkers::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    active_++;
  }
  base::Error refused = group_.spawn([this, task = std::move(task)]() mutable {
    task();
    task = nullptr;  // what the task captured dies before it counts as ended
    taskEnded();
  });
  if (refused) taskEnded();
  return refused;
}

void jobWorkers::taskEnded() {
  std::lock_guard lock(mu_);
  active_--;
  idleCv_.notify_all();
}

bool jobWorkers::waitUntil(base::Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return idleCv_.wait_until(lock, deadline, [&] { return active_ == 0; });
}

size_t jobWorkers::active() const {
  std::lock_guard lock(mu_);
  return active_;
}

}  // namespace devtools
