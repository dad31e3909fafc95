// The signals that ask a process to end (SIGTERM, SIGHUP, SIGINT), taken out
// of asynchronous delivery: blocked in every thread and read from a
// signalfd by a thread of their own, which ends a context at the first one.
// Nothing runs inside a signal handler, so the process winds down with the
// same code, locks and threads as any other shutdown.
//
// Threads: start watching before any other thread starts. Threads inherit
// the signal mask of the thread that creates them, and one that does not
// block the signals would still be ended by them. Children started through
// base/process_spawn.h unblock them again.
#pragma once

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "base/context.h"
#include "base/result.h"

namespace base {

class terminationSignals {
 public:
  // Blocks the three signals in the calling thread and starts watching.
  // Fails with "watch termination signals: <reason>".
  static Result<std::unique_ptr<terminationSignals>> watch();
  // Stops watching and joins the thread; the signals stay blocked.
  ~terminationSignals();
  terminationSignals(const terminationSignals&) = delete;
  terminationSignals& operator=(const terminationSignals&) = delete;

  // Ends at the first of the signals; later ones change nothing.
  const ContextPtr& requested() const { return requested_.ctx; }
  // The first signal received, 0 before.
  int received() const { return received_.load(std::memory_order_acquire); }

 private:
  terminationSignals(int signalFd, int stopFd);
  void run();

  const int signalFd_;
  const int stopFd_;  // eventfd, readable once the watcher must stop
  CancelableContext requested_;
  std::atomic<int> received_{0};
  std::thread watcher_;
};

}  // namespace base
