// JSON string literals with the canonical escapes: the HTML-sensitive
// characters and the JavaScript line separators are escaped, invalid UTF-8
// becomes U+FFFD byte by byte, and runs of plain bytes are copied at once.
#include <array>
#include <cstddef>

#include "base/json.h"
#include "base/utf8.h"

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
      int length = validUtf8SequenceLength(p + i, n - i);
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
