// One-shot stoppable timers, all served by one shared timer thread so that a
// deadline or a debounce costs no thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace base {

using TimerClock = std::chrono::steady_clock;

// Schedules `fn` to run once on the timer thread at `when`. Returns an id for
// `cancelTimer`. Callbacks must be short: they delay every later timer.
uint64_t scheduleTimer(TimerClock::time_point when, std::function<void()> fn);

// Removes a pending timer. Returns true when it was removed before it ran.
// When the callback is running at that moment on the timer thread (and this
// is another thread), waits until it has finished, so the caller may free
// what the callback uses as soon as this returns.
bool cancelTimer(uint64_t id);

// RAII one-shot timer: stopped (and waited for) on destruction.
class Timer {
 public:
  Timer() = default;
  Timer(TimerClock::duration after, std::function<void()> fn);
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { stop(); }

  // True when the timer was stopped before it fired.
  bool stop();

 private:
  uint64_t id_ = 0;
};

}  // namespace base
