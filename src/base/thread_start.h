// Starting a thread without the risk of ending the process: the system may
// refuse a new thread (its limit on threads or processes, a cgroup's
// pids.max, memory for the stack), and that is an error for the work that
// needed the thread, never std::terminate.
#pragma once

#include <functional>
#include <thread>

#include "base/result.h"

namespace base {

// Starts `body` on a new thread, or says why the system refused one
// ("start a thread: Resource temporarily unavailable"). On failure `body`
// has not run and is destroyed before this returns.
Result<std::thread> startThread(std::function<void()> body);

// How a task group starts its threads; tests inject one that fails.
using ThreadStarter = std::function<Result<std::thread>(std::function<void()>)>;

}  // namespace base
