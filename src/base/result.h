// Value-or-error results, and the pair form for operations that return both
// a result and an error (a failed command still returns its output).
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "base/error.h"

namespace base {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error err) : data_(std::in_place_index<1>, std::move(err)) {    // NOLINT: implicit by design
    assert(std::get<1>(data_) && "Result built from an absent error");
  }

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  // The error, or an absent error on success.
  Error error() const { return ok() ? Error() : std::get<1>(data_); }

 private:
  std::variant<T, Error> data_;
};

// Both a value and an error, as Go's (T, error) returns.
template <typename T>
struct [[nodiscard]] WithError {
  T value{};
  Error error;
};

}  // namespace base
