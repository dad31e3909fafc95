// Turns SIGINT, SIGTERM and SIGHUP into context cancellations, so that an
// interrupted host still unloads its plug-in: the first signal ends `soft`
// (calls in flight send CANCEL, the rest is skipped, the plug-in is
// unloaded), a further one ends `hard` (the plug-in's group is killed).
//
// Construct it before any other thread starts: the signals are blocked in
// the constructing thread, and threads inherit that mask.
#pragma once

#include <functional>
#include <thread>

#include "base/context.h"

namespace host {

class SignalWatch {
 public:
  // `onSignal` runs on the watcher thread with the signal and how many
  // have arrived so far.
  explicit SignalWatch(std::function<void(int signal, int count)> onSignal);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  const base::ContextPtr& soft() const { return soft_.ctx; }
  const base::ContextPtr& hard() const { return hard_.ctx; }

 private:
  void watch();

  std::function<void(int, int)> onSignal_;
  base::CancelableContext soft_;
  base::CancelableContext hard_;
  int signalFd_ = -1;
  int stopFd_ = -1;  // eventfd that ends the watcher
  std::thread watcher_;
};

}  // namespace host
