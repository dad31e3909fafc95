// Runs a function when the scope that holds it ends, on every way out
// (returns, exceptions): the one way to release something that has no
// owning object of its own.
//
//   base::ScopeExit cancelOnExit([&] { requestCtx.cancel(); });
#pragma once

#include <utility>

namespace base {

template <typename F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() {
    if (armed_) f_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  // Leaves the function unrun (the work was handed on).
  void release() { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

}  // namespace base
