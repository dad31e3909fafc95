// JSON string literals with the canonical escapes: the HTML-sensitive
// characters and the JavaScript line separators are escaped, invalid UTF-8
// becomes U+FFFD byte by byte, and runs of plain bytes are copied at once.
#include <array>
#include <cstddef>

#include "base/json.h"

namespace base {
namespace {

// Bytes that are copied unchanged without further thought: printable ASCII
// except the quote, the backslash and the HTML-sensitive "<", ">" and "&".
constexpr std::array<bool, 256> plainBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[static_cast<std::size_t>(c)] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) table[c] = false;
  return table;
}();

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence starting at p, or 0 when its first byte
// starts none (overlong forms, surrogates, values above U+10FFFF, truncated
// or broken sequences), matching what Go's utf8.DecodeRune rejects.
int validSequenceLength(const unsigned char* p, std::size_t available) {
  unsigned char b0 = p[0];
  if (b0 >= 0xC2 && b0 <= 0xDF) return available >= 2 && isContinuation(p[1]) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (available < 3) return 0;
    unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;   // shorter forms are overlong
    unsigned char high = b0 == 0xED ? 0x9F : 0xBF;  // ED A0..BF are surrogates
    return p[1] >= low && p[1] <= high && isContinuation(p[2]) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (available < 4) return 0;
    unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;   // shorter forms are overlong
    unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;  // beyond U+10FFFF
    return p[1] >= low && p[1] <= high && isContinuation(p[2]) && isContinuation(p[3]) ? 4 : 0;
  }
  return 0;
}

void appendAsciiEscape(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(escape, sizeof escape);
      return;
    }
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  out.reserve(out.size() + n + 2);
  out += '"';
  std::size_t start = 0;  // first byte not yet copied
  std::size_t i = 0;
  while (i < n) {
    while (i < n && plainBytes[p[i]]) ++i;
    if (i == n) break;
    unsigned char c = p[i];
    const char* escape = nullptr;
    std::size_t consumed = 1;
    if (c >= 0x80) {
      int length = validSequenceLength(p + i, n - i);
      if (length == 0) {
        escape = "\\ufffd";
      } else if (length == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
        escape = p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
        consumed = 3;
      } else {
        i += static_cast<std::size_t>(length);  // valid UTF-8 stays raw
        continue;
      }
    }
    out.append(text.data() + start, i - start);
    if (escape != nullptr) {
      out += escape;
    } else {
      appendAsciiEscape(out, c);
    }
    i += consumed;
    start = i;
  }
  out.append(text.data() + start, n - start);
  out += '"';
}

}  // namespace base
