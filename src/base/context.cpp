// Cancellation contexts on std::stop_source: the stop source runs the done
// callbacks, a condition variable wakes waiters, the shared timer thread ends
// contexts at their deadline.
#include "base/context.h"

#include <utility>

#include "base/timer.h"

namespace base {

struct ContextFactory {
  static ContextPtr make() { return ContextPtr(new Context()); }
};

const Error& canceledError() {
  static const Error err = Error::make("context canceled", ErrorKind::canceled);
  return err;
}

const Error& deadlineExceededError() {
  static const Error err = Error::make("context deadline exceeded", ErrorKind::deadlineExceeded);
  return err;
}

Context::~Context() {
  uint64_t timer = 0;
  {
    std::lock_guard lock(mu_);
    timer = std::exchange(timerId_, 0);
  }
  cancelTimer(timer);
  // parentLink_ unregisters itself from the parent here.
}

Error Context::err() const {
  std::lock_guard lock(mu_);
  return err_;
}

bool Context::waitFor(Clock::duration bound) const { return waitUntil(Clock::now() + bound); }

bool Context::waitUntil(Clock::time_point bound) const {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, bound, [&] { return static_cast<bool>(err_); });
}

void Context::wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return static_cast<bool>(err_); });
}

DoneRegistration Context::onDone(std::function<void()> callback) {
  DoneRegistration reg;
  reg.callback_ = std::make_unique<DoneRegistration::Callback>(stop_.get_token(), std::move(callback));
  return reg;
}

void Context::cancel(const Error& reason) {
  DoneRegistration link;
  uint64_t timer = 0;
  {
    std::lock_guard lock(mu_);
    if (err_) return;
    err_ = reason;
    done_.store(true, std::memory_order_release);
    link = std::move(parentLink_);
    timer = std::exchange(timerId_, 0);
  }
  cv_.notify_all();
  stop_.request_stop();
  // Detach from the parent and the timer outside the lock: either may be
  // running a callback that is about to call cancel on this context.
  link.reset();
  cancelTimer(timer);
}

ContextPtr background() {
  // Never destroyed, never ended.
  static const ContextPtr root = [] { return ContextFactory::make(); }();
  return root;
}

namespace {

std::function<void()> cancelFunction(const ContextPtr& ctx) {
  std::weak_ptr<Context> weak = ctx;
  return [weak] {
    if (auto c = weak.lock()) c->cancel(canceledError());
  };
}

}  // namespace

CancelableContext withCancel(const ContextPtr& parent) {
  ContextPtr child = ContextFactory::make();
  child->deadline_ = parent->deadline();
  std::weak_ptr<Context> weakChild = child;
  Context* parentRaw = parent.get();
  // The callback runs inside the parent's cancel, while the parent is alive.
  DoneRegistration link = parent->onDone([weakChild, parentRaw] {
    if (auto c = weakChild.lock()) c->cancel(parentRaw->err());
  });
  {
    std::lock_guard lock(child->mu_);
    if (!child->err_) {
      child->parentLink_ = std::move(link);
    }
  }
  return {child, cancelFunction(child)};
}

CancelableContext withDeadline(const ContextPtr& parent, Clock::time_point deadline) {
  auto parentDeadline = parent->deadline();
  if (parentDeadline && *parentDeadline <= deadline) {
    return withCancel(parent);
  }
  CancelableContext result = withCancel(parent);
  const ContextPtr& child = result.ctx;
  child->deadline_ = deadline;
  if (Clock::now() >= deadline) {
    child->cancel(deadlineExceededError());
    return result;
  }
  std::weak_ptr<Context> weak = child;
  uint64_t id = scheduleTimer(deadline, [weak] {
    if (auto c = weak.lock()) c->cancel(deadlineExceededError());
  });
  bool alreadyDone = false;
  {
    std::lock_guard lock(child->mu_);
    if (child->err_) {
      alreadyDone = true;
    } else {
      child->timerId_ = id;
    }
  }
  if (alreadyDone) cancelTimer(id);
  return result;
}

CancelableContext withTimeout(const ContextPtr& parent, Clock::duration timeout) {
  return withDeadline(parent, Clock::now() + timeout);
}

}  // namespace base
