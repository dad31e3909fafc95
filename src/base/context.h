// Cancellation contexts. A context ends once, by cancellation, by its
// deadline or with its parent; `err()` then says why. Waiting blocks on a
// condition variable, deadlines fire from one shared timer thread, and
// callbacks registered with `onDone` run exactly once when the context ends.
//
// Contexts are passed explicitly as the first parameter (never thread-local):
// job workers, output copiers and timers run on other threads. Client code
// must accept results even after it asked for cancellation.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/error.h"

namespace base {

class Context;
using ContextPtr = std::shared_ptr<Context>;
using Clock = std::chrono::steady_clock;

// The shared errors a context ends with.
const Error& canceledError();          // "context canceled"
const Error& deadlineExceededError();  // "context deadline exceeded"

// Registration of an `onDone` callback. Destroying it unregisters the
// callback; if the callback is running on another thread at that moment, the
// destructor waits for it to finish, so captured state may die right after.
class DoneRegistration {
 public:
  DoneRegistration() = default;
  DoneRegistration(DoneRegistration&&) noexcept = default;
  DoneRegistration& operator=(DoneRegistration&&) noexcept = default;
  ~DoneRegistration() = default;
  void reset() { callback_.reset(); }

 private:
  friend class Context;
  using Callback = std::stop_callback<std::function<void()>>;
  std::unique_ptr<Callback> callback_;
};

class Context : public std::enable_shared_from_this<Context> {
 public:
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Absent while the context is alive; then canceledError(),
  // deadlineExceededError() or the parent's error.
  Error err() const;
  bool done() const { return done_.load(std::memory_order_acquire); }

  // The deadline, if the context or an ancestor has one.
  std::optional<Clock::time_point> deadline() const { return deadline_; }

  // Blocks until the context ends (true) or the bound passes (false).
  bool waitFor(Clock::duration bound) const;
  bool waitUntil(Clock::time_point bound) const;
  // Blocks until the context ends. Only for contexts that surely end.
  void wait() const;

  // Runs `callback` once when the context ends, on the thread that ends it
  // (at once, on this thread, when it has already ended). Callbacks must be
  // quick and must not wait for the context's other callbacks.
  [[nodiscard]] DoneRegistration onDone(std::function<void()> callback);

  // Ends the context with `reason` unless it has already ended; runs the
  // callbacks and wakes waiters. Used by cancel functions and timers.
  void cancel(const Error& reason);

  std::stop_token stopToken() const { return stop_.get_token(); }

 private:
  friend ContextPtr background();
  friend struct ContextFactory;
  friend struct CancelableContext withCancel(const ContextPtr& parent);
  friend struct CancelableContext withDeadline(const ContextPtr& parent, Clock::time_point deadline);
  Context() = default;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Error err_;
  std::atomic<bool> done_{false};
  std::stop_source stop_;
  std::optional<Clock::time_point> deadline_;
  DoneRegistration parentLink_;  // ends this context with its parent
  uint64_t timerId_ = 0;         // pending deadline timer, 0 when none
};

// The root context: never ends.
ContextPtr background();

// A child that ends when `cancel` is called or the parent ends. The cancel
// function may be called any number of times, from any thread.
struct CancelableContext {
  ContextPtr ctx;
  std::function<void()> cancel;
};
CancelableContext withCancel(const ContextPtr& parent);

// A child that also ends with "context deadline exceeded" at the deadline
// (or at the parent's earlier deadline).
CancelableContext withDeadline(const ContextPtr& parent, Clock::time_point deadline);
CancelableContext withTimeout(const ContextPtr& parent, Clock::duration timeout);

}  // namespace base
