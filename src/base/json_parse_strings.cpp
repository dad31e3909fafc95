// A single pass over the text that tracks whether it is inside a string
// literal; the copy is only made once something has to change.
#include "base/json_parse_strings.h"

#include <cstddef>

#include "base/utf8.h"

namespace base::detail {
namespace {

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a \uXXXX escape starting at `pos` (at its backslash), or
// -1 when there is no complete one.
long escapedUnit(std::string_view text, std::size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const int digit = hexDigit(static_cast<unsigned char>(text[i]));
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Collects the text with replacements; untouched runs are copied at once.
class replacedText {
 public:
  explicit replacedText(std::string_view text) : text_(text) {}

  void replace(std::size_t at, std::size_t length, std::string_view with) {
    if (!changed_) {
      out_.reserve(text_.size() + 16);
      changed_ = true;
    }
    out_.append(text_.substr(copied_, at - copied_));
    out_.append(with);
    copied_ = at + length;
  }

  std::optional<std::string> result() && {
    if (!changed_) return std::nullopt;
    out_.append(text_.substr(copied_));
    return std::move(out_);
  }

 private:
  std::string_view text_;
  std::string out_;
  std::size_t copied_ = 0;  // text before this is in out_
  bool changed_ = false;
};

}  // namespace

std::optional<std::string> withUndecodableStringsReplaced(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  replacedText out(text);
  bool inString = false;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = bytes[i];
    if (c == '"') {
      inString = !inString;
      ++i;
    } else if (!inString) {
      ++i;
    } else if (c == '\\') {
      const long unit = escapedUnit(text, i);
      if (unit < 0xD800 || unit > 0xDFFF) {
        i += 2;  // the backslash and what it escapes; the lexer judges them
      } else if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(text, i + 6))) {
        i += 12;  // a pair
      } else {
        out.replace(i, 6, "\\ufffd");
        i += 6;
      }
    } else if (c < 0x80) {
      ++i;
    } else if (const int length = validUtf8SequenceLength(bytes + i, n - i); length > 0) {
      i += static_cast<std::size_t>(length);
    } else {
      out.replace(i, 1, replacementCharacterUtf8);
      ++i;
    }
  }
  return std::move(out).result();
}

}  // namespace base::detail
