// Scanning the top level of a JSON object from either end. Only structure is
// followed (strings, brackets, scalars); the members found are parsed with
// the real parser, and a scan stops quietly wherever the kept text ends or
// stops looking like JSON.
#include "mcp/oversized_message.h"

#include <cctype>

#include "mcp/json_rpc.h"

namespace mcp {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool scalarChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '+' || c == '.'; }

void record(std::string_view rawKey, std::string_view rawValue, OversizedMessage& out) {
  auto key = base::parseJson(rawKey);
  if (!key.ok() || !key->is_string()) return;
  auto value = base::parseJsonKeepingNumbers(rawValue);
  if (!value.ok()) return;
  if (*key == "id" && isIdValue(*value)) out.id = std::move(*value);
  if (*key == "method" && value->is_string()) out.method = value->get<std::string>();
}

// Steps over one bracketed value, strings inside it skipped whole, in
// either direction: `deeper` holds the brackets that open a level in the
// direction of travel, `shallower` those that close one.
template <typename Scan>
bool skipBracketed(Scan& scan, std::string_view deeper, std::string_view shallower) {
  int depth = 0;
  while (scan.more()) {
    const char c = scan.peek();
    if (c == '"') {
      if (!scan.skipString()) return false;
      continue;
    }
    if (deeper.find(c) != std::string_view::npos) ++depth;
    if (shallower.find(c) != std::string_view::npos) --depth;
    scan.step();
    if (depth == 0) return true;
  }
  return false;
}

// Reads forwards from the object's opening brace.
class ForwardScan {
 public:
  explicit ForwardScan(std::string_view s) : s_(s) {}

  bool more() const { return p_ < s_.size(); }
  char peek() const { return s_[p_]; }
  void step() { ++p_; }
  // From an opening quote to just past its closing one.
  bool skipString() {
    for (size_t i = p_ + 1; i < s_.size(); ++i) {
      if (s_[i] == '\\') {
        ++i;
      } else if (s_[i] == '"') {
        p_ = i + 1;
        return true;
      }
    }
    return false;
  }

  void members(OversizedMessage& out) {
    skipSpace();
    if (!at('{')) return;
    ++p_;
    for (;;) {
      skipSpace();
      if (!at('"')) return;
      const size_t keyStart = p_;
      if (!skipString()) return;
      const std::string_view key = s_.substr(keyStart, p_ - keyStart);
      skipSpace();
      if (!at(':')) return;
      ++p_;
      skipSpace();
      const size_t valueStart = p_;
      if (!skipValue()) return;
      record(key, s_.substr(valueStart, p_ - valueStart), out);
      skipSpace();
      if (!at(',')) return;
      ++p_;
    }
  }

 private:
  bool at(char c) const { return p_ < s_.size() && s_[p_] == c; }
  void skipSpace() {
    while (p_ < s_.size() && space(s_[p_])) ++p_;
  }
  bool skipValue() {
    if (at('"')) return skipString();
    if (at('{') || at('[')) return skipBracketed(*this, "{[", "}]");
    const size_t start = p_;
    while (p_ < s_.size() && scalarChar(s_[p_])) ++p_;
    // A scalar running into the end of the kept text may be cut short.
    return p_ > start && p_ < s_.size();
  }

  std::string_view s_;
  size_t p_ = 0;
};

// Reads backwards from the object's closing brace. `p_` is the end of what
// is still unread.
class BackwardScan {
 public:
  explicit BackwardScan(std::string_view s) : s_(s), p_(s.size()) {}

  bool more() const { return p_ > 0; }
  char peek() const { return s_[p_ - 1]; }
  void step() { --p_; }
  // From just past a closing quote back to its opening one.
  bool skipString() {
    for (size_t i = p_ - 1; i-- > 0;) {
      if (s_[i] == '"' && unescapedQuoteAt(i)) {
        // The text may begin inside a string: an opening quote has none of
        // a string's characters right before it.
        if (i > 0 && s_[i - 1] == '\\') return false;
        p_ = i;
        return true;
      }
    }
    return false;
  }

  void members(OversizedMessage& out) {
    skipSpace();
    if (!before('}')) return;
    --p_;
    for (;;) {
      skipSpace();
      if (p_ == 0 || before('{')) return;
      const size_t valueEnd = p_;
      if (!skipValue()) return;
      const std::string_view value = s_.substr(p_, valueEnd - p_);
      skipSpace();
      if (!before(':')) return;
      --p_;
      skipSpace();
      if (!before('"')) return;
      const size_t keyEnd = p_;
      if (!skipString()) return;
      record(s_.substr(p_, keyEnd - p_), value, out);
      skipSpace();
      if (!before(',')) return;
      --p_;
    }
  }

 private:
  bool before(char c) const { return p_ > 0 && s_[p_ - 1] == c; }
  void skipSpace() {
    while (p_ > 0 && space(s_[p_ - 1])) --p_;
  }
  // A quote is a string's delimiter when an even number of backslashes
  // precede it; inside a string a backslash is itself written doubled.
  bool unescapedQuoteAt(size_t i) const {
    size_t slashes = 0;
    while (i > slashes && s_[i - 1 - slashes] == '\\') ++slashes;
    return slashes % 2 == 0;
  }
  bool skipValue() {
    if (before('"')) return skipString();
    if (before('}') || before(']')) return skipBracketed(*this, "}]", "{[");
    const size_t end = p_;
    while (p_ > 0 && scalarChar(s_[p_ - 1])) --p_;
    return p_ < end && p_ > 0;
  }

  std::string_view s_;
  size_t p_;
};

}  // namespace

OversizedMessage inspectOversized(std::string_view head, std::string_view tail) {
  OversizedMessage out;
  ForwardScan(head).members(out);
  BackwardScan(tail).members(out);
  return out;
}

}  // namespace mcp
