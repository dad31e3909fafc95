// The threads that job workers run on. The application makes one for the
// whole process and hands it to every job manager it loads, so that a job
// whose work ignores cancellation can outlive the manager that started it:
// unloading stays bounded, and the process decides at exit how long such a
// straggler may delay it.
//
// Threads: all operations may be called from any thread except from one of
// the tasks themselves (a task must not own the last reference to its
// jobWorkers). The destructor waits for every task, without a bound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "base/context.h"
#include "base/task_group.h"

namespace devtools {

class jobWorkers {
 public:
  jobWorkers() = default;
  // Joins every task.
  ~jobWorkers();
  jobWorkers(const jobWorkers&) = delete;
  jobWorkers& operator=(const jobWorkers&) = delete;

  // Starts `task` at once on a thread of its own (an idle one is reused);
  // fails, with `task` unrun, when the system refuses a thread.
  [[nodiscard]] base::Error spawn(std::function<void()> task);

  // Waits until no task is left (true) or the deadline passes (false).
  bool waitUntil(base::Clock::time_point deadline);

  // Tasks started and not yet ended.
  size_t active() const;

 private:
  void taskEnded();

  mutable std::mutex mu_;
  std::condition_variable idleCv_;  // a task ended
  size_t active_ = 0;

  // Declared last so that it is joined first: its tasks use the fields above.
  base::TaskGroup group_;
};

}  // namespace devtools
