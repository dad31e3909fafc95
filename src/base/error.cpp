// Error value implementation: an immutable linked chain of causes.
#include "base/error.h"

namespace base {

// Builds errors as immutable nodes, each pointing to its cause. Wrapping joins the texts once,
// into a new outer node, and shares the cause's node, so both forms of `is` can walk from the
// outermost error inwards.
Error Error::make(std::string text, ErrorKind kind) {
  return Error(std::make_shared<const Node>(Node{std::move(text), kind, nullptr}));
}

const std::string& Error::text() const {
  static const std::string empty;
  return node_ ? node_->text : empty;
}

ErrorKind Error::kind() const { return node_ ? node_->kind : ErrorKind::generic; }

Error Error::cause() const { return node_ ? Error(node_->cause) : Error(); }

bool Error::is(ErrorKind kind) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    if (n->kind == kind) return true;
  }
  return false;
}

bool Error::is(const Error& other) const {
  if (!other.node_) return !node_;
  // Compares node addresses, not texts: a copy of canceledError() matches, a separate error made
  // with the same text does not.
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    if (n == other.node_.get()) return true;
  }
  return false;
}

// Wrapping "context canceled" with "system.hello" gives "system.hello: context canceled"; kind()
// then says generic, while is(ErrorKind::canceled) still finds the cause.
Error wrap(const Error& cause, std::string_view context) {
  if (!cause) return Error();
  std::string text;
  text.reserve(context.size() + 2 + cause.text().size());
  text.append(context).append(": ").append(cause.text());
  return Error(std::make_shared<const Error::Node>(Error::Node{std::move(text), ErrorKind::generic, cause.node_}));
}

Error wrapAs(const Error& cause, std::string_view context, ErrorKind kind) {
  if (!cause) return Error();
  std::string text;
  text.append(context).append(": ").append(cause.text());
  return Error(std::make_shared<const Error::Node>(Error::Node{std::move(text), kind, cause.node_}));
}

}  // namespace base
