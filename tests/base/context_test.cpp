// Cancellation contexts: why they end, children ending with parents,
// deadlines, bounded waits and once-only callbacks.
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/timer.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  auto ctx = background();
  EXPECT_FALSE(ctx->done());
  EXPECT_FALSE(ctx->err());
  // False means that the wait ran out with the context still alive; true would mean that it had
  // ended.
  EXPECT_FALSE(ctx->waitFor(5ms));
  EXPECT_FALSE(ctx->deadline());
}

TEST(ContextTest, CancelEndsWithCanceledAndIsIdempotent) {
  auto [ctx, cancel] = withCancel(background());
  EXPECT_FALSE(ctx->done());
  cancel();
  // The second call must neither fail nor change the recorded reason.
  cancel();
  EXPECT_TRUE(ctx->done());
  EXPECT_EQ(ctx->err().text(), "context canceled");
  EXPECT_TRUE(ctx->err().is(ErrorKind::canceled));
  EXPECT_TRUE(ctx->waitFor(0ms));
}

TEST(ContextTest, ChildrenEndWithParentAndKeepItsReason) {
  auto parent = withTimeout(background(), 20ms);
  auto child = withCancel(parent.ctx);
  auto grandchild = withCancel(child.ctx);
  // Only the parent has a timeout, so this wait returns only if the end travels down two levels.
  // The reason must arrive unchanged, as an exceeded deadline and not as a cancellation.
  grandchild.ctx->wait();
  EXPECT_EQ(grandchild.ctx->err().text(), "context deadline exceeded");
  EXPECT_TRUE(child.ctx->err().is(ErrorKind::deadlineExceeded));
  EXPECT_EQ(grandchild.ctx->deadline(), parent.ctx->deadline());
}

TEST(ContextTest, CancellingChildLeavesParentAlive) {
  auto parent = withCancel(background());
  auto child = withCancel(parent.ctx);
  child.cancel();
  EXPECT_TRUE(child.ctx->done());
  EXPECT_FALSE(parent.ctx->done());
}

TEST(ContextTest, ChildOfEndedParentIsEndedAtOnce) {
  auto parent = withCancel(background());
  parent.cancel();
  auto child = withCancel(parent.ctx);
  EXPECT_TRUE(child.ctx->done());
  EXPECT_EQ(child.ctx->err().text(), "context canceled");
  // The one-hour timeout cannot have run out, so the end can only come from the parent.
  auto timed = withTimeout(parent.ctx, 1h);
  EXPECT_TRUE(timed.ctx->done());
}

TEST(ContextTest, PastDeadlineEndsAtOnceAndEarlierParentDeadlineWins) {
  auto past = withDeadline(background(), Clock::now() - 1s);
  // The reason is read without waiting, so a deadline already one second past must end the context
  // during creation.
  EXPECT_EQ(past.ctx->err().text(), "context deadline exceeded");

  auto parent = withTimeout(background(), 1h);
  auto child = withTimeout(parent.ctx, 2h);
  // A child cannot outlast its parent: asking for two hours under a one-hour parent yields the
  // parent's deadline.
  EXPECT_EQ(child.ctx->deadline(), parent.ctx->deadline());
  auto shorter = withTimeout(parent.ctx, 1ms);
  EXPECT_LT(*shorter.ctx->deadline(), *parent.ctx->deadline());
  shorter.ctx->wait();
  EXPECT_FALSE(parent.ctx->done());
}

TEST(ContextTest, CancelBeforeDeadlineKeepsCanceled) {
  auto timed = withTimeout(background(), 30ms);
  timed.cancel();
  // Sleeping 60 ms passes the 30 ms deadline, which must not overwrite the first reason.
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(timed.ctx->err().text(), "context canceled");
}

TEST(ContextTest, WaitForIsBoundedWhileAlive) {
  auto [ctx, cancel] = withCancel(background());
  auto start = Clock::now();
  EXPECT_FALSE(ctx->waitFor(20ms));
  EXPECT_GE(Clock::now() - start, 20ms);
}

TEST(ContextTest, OnDoneRunsOnceAndAtOnceWhenAlreadyEnded) {
  auto [ctx, cancel] = withCancel(background());
  std::atomic<int> calls{0};
  // The registration has to stay alive, since dropping it withdraws the callback. Four threads
  // then race to cancel, and the callback may run for only one of them.
  DoneRegistration reg = ctx->onDone([&] { calls++; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) threads.emplace_back([&, c = cancel] { c(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1);

  int late = 0;
  DoneRegistration lateReg = ctx->onDone([&] { late++; });
  // Checked straight after onDone, so on an ended context the callback must have run before onDone
  // returned.
  EXPECT_EQ(late, 1);
}

TEST(ContextTest, DroppedRegistrationNeverRuns) {
  auto [ctx, cancel] = withCancel(background());
  int calls = 0;
  {
    // The inner scope destroys the registration before the cancel, which is what withdraws the
    // callback.
    DoneRegistration reg = ctx->onDone([&] { calls++; });
  }
  cancel();
  EXPECT_EQ(calls, 0);
}

TEST(ContextTest, DeadlineCallbackWakesWaiterOnOtherThread) {
  auto timed = withTimeout(background(), 10ms);
  std::atomic<bool> fired{false};
  DoneRegistration reg = timed.ctx->onDone([&] { fired = true; });
  std::thread waiter([&] { timed.ctx->wait(); });
  waiter.join();
  // Nothing waits for the callback itself, so it must have run by the time wait() returns on the
  // other thread.
  EXPECT_TRUE(fired.load());
}

TEST(ContextTest, ManyShortLivedChildrenDoNotLeakRegistrations) {
  auto parent = withCancel(background());
  for (int i = 0; i < 10000; i++) {
    // With an hour to go, no child ends by its own timer; each is cancelled and dropped within its
    // turn. The parent must still run its own callback exactly once afterwards.
    auto child = withTimeout(parent.ctx, 1h);
    child.cancel();
  }
  int calls = 0;
  DoneRegistration reg = parent.ctx->onDone([&] { calls++; });
  parent.cancel();
  EXPECT_EQ(calls, 1);
}

TEST(TimerTest, FiresInDueOrderAndStopPreventsFiring) {
  // The lock, the list and the counter are declared before the timers, so they outlive callbacks
  // that refer to them.
  std::mutex mu;
  std::vector<int> order;
  std::atomic<int> fired{0};
  Timer late(40ms, [&] { std::lock_guard l(mu); order.push_back(2); fired++; });
  Timer early(5ms, [&] { std::lock_guard l(mu); order.push_back(1); fired++; });
  // Adding 100 makes a wrong firing plain: the total would be 102 instead of 2.
  Timer never(10ms, [&] { fired += 100; });
  EXPECT_TRUE(never.stop());
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (fired.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  // The extra wait gives a surplus firing time to show before the totals are checked.
  std::this_thread::sleep_for(20ms);
  std::lock_guard l(mu);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(fired.load(), 2);
}

TEST(TimerTest, StopWaitsForRunningCallback) {
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  Timer t(0ms, [&] {
    started = true;
    std::this_thread::sleep_for(30ms);
    finished = true;
  });
  while (!started.load()) std::this_thread::sleep_for(1ms);
  // The callback has already started, so stop() cannot prevent it and returns false, but only
  // after the 30 ms callback has finished.
  EXPECT_FALSE(t.stop());
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace base
