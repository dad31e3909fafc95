// Shared timer thread: timers fire in due order whatever the thread was
// sleeping for when they were scheduled (a far deadline, a cancelled one, a
// callback still running), cancel after firing is false, Timer stops on
// destruction. (Stop waiting for a running callback is in context_test.)
#include "base/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace base {
namespace {

using namespace std::chrono_literals;

// Generous: only a timer that never fires (or fires an hour late) runs into it.
constexpr auto hangGuard = 30s;

// A timer that reports when it fired.
struct Fired {
  std::shared_ptr<std::promise<void>> promise = std::make_shared<std::promise<void>>();
  std::future<void> future = promise->get_future();
  std::function<void()> callback() {
    return [p = promise] { p->set_value(); };
  }
  bool happened() { return future.wait_for(hangGuard) == std::future_status::ready; }
};

TEST(TimerTest, EarlierTimerWakesTheThreadSleepingForALaterOne) {
  Fired late;
  uint64_t far = scheduleTimer(TimerClock::now() + 1h, late.callback());
  Fired soon;
  scheduleTimer(TimerClock::now() + 20ms, soon.callback());
  EXPECT_TRUE(soon.happened());
  EXPECT_TRUE(cancelTimer(far));
  EXPECT_EQ(late.future.wait_for(0s), std::future_status::timeout);
}

// After a cancel the thread still sleeps until the cancelled timer's due
// time; a timer due before it must wake the thread, one due at or after it
// must be found when the thread wakes by itself.
TEST(TimerTest, TimersScheduledAfterACancelledOneFire) {
  struct Case {
    const char* name;
    TimerClock::duration cancelledAfter;
    TimerClock::duration newAfter;
  };
  const Case cases[] = {
      {"new one due before the cancelled one", 1h, 20ms},
      {"new one due after the cancelled one", 30ms, 80ms},
      {"new one due with the cancelled one", 40ms, 40ms},
      {"cancelled one already past", 1ms, 30ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = TimerClock::now();
    Fired cancelled;
    uint64_t id = scheduleTimer(start + c.cancelledAfter, cancelled.callback());
    ASSERT_TRUE(cancelTimer(id));
    Fired next;
    scheduleTimer(start + c.newAfter, next.callback());
    EXPECT_TRUE(next.happened());
    EXPECT_GE(TimerClock::now(), start + c.newAfter);
    EXPECT_EQ(cancelled.future.wait_for(0s), std::future_status::timeout);
  }
}

TEST(TimerTest, FiresInDueOrderAndEqualDueTimesInSchedulingOrder) {
  std::mutex mu;
  std::vector<int> order;
  Fired last;
  const auto base = TimerClock::now() + 50ms;
  auto record = [&](int n) {
    return [&, n] {
      std::lock_guard lock(mu);
      order.push_back(n);
    };
  };
  scheduleTimer(base + 20ms, record(3));
  scheduleTimer(base, record(1));
  scheduleTimer(base + 10ms, record(2));
  scheduleTimer(base + 10ms, record(21));
  scheduleTimer(base + 30ms, last.callback());
  ASSERT_TRUE(last.happened());
  std::lock_guard lock(mu);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 21, 3}));
}

// A callback runs with the thread awake; what it schedules, even due before
// everything already queued, fires without anyone waking the thread.
TEST(TimerTest, TimerScheduledFromACallbackFires) {
  Fired far;
  uint64_t farID = scheduleTimer(TimerClock::now() + 1h, far.callback());
  Fired inner;
  scheduleTimer(TimerClock::now() + 5ms, [&inner] { scheduleTimer(TimerClock::now() + 10ms, inner.callback()); });
  EXPECT_TRUE(inner.happened());
  EXPECT_TRUE(cancelTimer(farID));
}

TEST(TimerTest, CancelAfterFiringOrOfNoTimerIsFalse) {
  Fired done;
  uint64_t id = scheduleTimer(TimerClock::now(), done.callback());
  ASSERT_TRUE(done.happened());
  EXPECT_FALSE(cancelTimer(id));
  EXPECT_FALSE(cancelTimer(0));
}

TEST(TimerTest, TimerStopsOnDestructionAndReportsWhetherItStoppedFirst) {
  std::atomic<int> calls{0};
  {
    Timer t(1h, [&] { calls++; });
  }
  Timer stopped(1h, [&] { calls++; });
  EXPECT_TRUE(stopped.stop());
  EXPECT_FALSE(stopped.stop());

  Fired fired;
  Timer quick(1ms, fired.callback());
  ASSERT_TRUE(fired.happened());
  EXPECT_FALSE(quick.stop());
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace base
