// Error values: a lower-case text plus a kind that survives wrapping, so a
// caller can still ask "was this a cancellation?" after "system.hello: %w".
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// The conditions callers branch on. Everything else is `generic`.
enum class ErrorKind {
  generic,
  canceled,              // "context canceled"
  deadlineExceeded,      // "context deadline exceeded"
  connectionClosed,      // "pluginbus: connection closed"
  endOfInput,            // the plain end of a stream before any byte of a unit
  unexpectedEndOfInput,  // a stream that ends inside a unit
  notFound,
  invalidArgument,
};

// An absent error (default-constructed) means success. Copies share the
// immutable chain, so errors are cheap to pass around and safe across threads.
class [[nodiscard]] Error {
 public:
  Error() = default;

  // A new error with the given text and kind.
  static Error make(std::string text, ErrorKind kind = ErrorKind::generic);

  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  // Full text: "context: cause" for wrapped errors; empty when absent.
  const std::string& text() const;
  // Kind of the outermost error; `generic` when absent.
  ErrorKind kind() const;
  // The wrapped cause, or an absent error.
  Error cause() const;
  // True when this error or any wrapped cause has the kind.
  bool is(ErrorKind kind) const;
  // True when `other` is this very error value or one of its causes
  // (identity, for shared sentinel errors).
  bool is(const Error& other) const;

  // A deliberate discard: the caller has nothing better to do with a failure here.
  void ignore() const {}

 private:
  struct Node {
    std::string text;
    ErrorKind kind;
    std::shared_ptr<const Node> cause;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  friend Error wrap(const Error& cause, std::string_view context);
  friend Error wrapAs(const Error& cause, std::string_view context, ErrorKind kind);

  std::shared_ptr<const Node> node_;
};

// "context: cause"; the kind of the cause stays visible to `is`. Wrapping an
// absent error gives an absent error.
Error wrap(const Error& cause, std::string_view context);
// Same text as wrap, but the outer error gets its own kind as well.
Error wrapAs(const Error& cause, std::string_view context, ErrorKind kind);

inline bool is(const Error& err, ErrorKind kind) { return err.is(kind); }

// fmt-style constructor: errorf("invalid frame length {}", n).
template <typename... Args>
Error errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error::make(fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
Error errorfKind(ErrorKind kind, fmt::format_string<Args...> format, Args&&... args) {
  return Error::make(fmt::format(format, std::forward<Args>(args)...), kind);
}

}  // namespace base

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const base::Error& err, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(err.text(), ctx);
  }
};
