// The "base64" and "hex" utility domains: standard padded Base64 (RFC 4648)
// and lower-case hexadecimal. The decoders are strict the way Go's
// encoding/base64 and encoding/hex are, and report the first bad byte with
// their messages.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "base/error.h"
#include "base/hash.h"
#include "devtools/utilities/utility_domains.h"

namespace devtools {
namespace {

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char base64Pad = '=';
constexpr uint8_t notBase64 = 0xFF;

constexpr std::array<uint8_t, 256> base64Values = [] {
  std::array<uint8_t, 256> table{};
  table.fill(notBase64);
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(base64Alphabet[i])] = i;
  return table;
}();

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += base64Alphabet[v >> 18 & 0x3F];
    out += base64Alphabet[v >> 12 & 0x3F];
    out += base64Alphabet[v >> 6 & 0x3F];
    out += base64Alphabet[v & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = at(i) << 16;
    if (rest == 2) v |= at(i + 1) << 8;
    out += base64Alphabet[v >> 18 & 0x3F];
    out += base64Alphabet[v >> 12 & 0x3F];
    out += rest == 2 ? base64Alphabet[v >> 6 & 0x3F] : base64Pad;
    out += base64Pad;
  }
  return out;
}

base::Error corruptBase64(std::size_t offset) {
  return base::errorfKind(base::ErrorKind::invalidArgument, "illegal base64 data at input byte {}", offset);
}

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// Decodes quantum after quantum. Line breaks anywhere are skipped; padding
// must complete the last quantum and nothing but line breaks may follow it.
// Error offsets are those Go reports.
base::Result<std::string> base64Decode(std::string_view src) {
  std::string out;
  out.reserve(src.size() / 4 * 3 + 3);
  std::size_t si = 0;
  while (si < src.size()) {
    uint8_t quantum[4] = {0, 0, 0, 0};
    int length = 4;         // sextets in this quantum
    bool finished = false;  // padding closed the text
    for (int j = 0; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) return out;
        return corruptBase64(si - static_cast<std::size_t>(j));
      }
      const char in = src[si++];
      const uint8_t value = base64Values[static_cast<unsigned char>(in)];
      if (value != notBase64) {
        quantum[j] = value;
        continue;
      }
      if (isLineBreak(in)) {
        --j;  // does not count
        continue;
      }
      if (in != base64Pad) return corruptBase64(si - 1);
      // Padding: legal only in the last two places of a quantum.
      if (j < 2) return corruptBase64(si - 1);
      if (j == 2) {
        while (si < src.size() && isLineBreak(src[si])) ++si;
        if (si == src.size()) return corruptBase64(src.size());
        if (src[si] != base64Pad) return corruptBase64(si - 1);
        ++si;
      }
      while (si < src.size() && isLineBreak(src[si])) ++si;
      if (si < src.size()) return corruptBase64(si);  // text after the padding
      length = j;
      finished = true;
      break;
    }
    const uint32_t v = uint32_t{quantum[0]} << 18 | uint32_t{quantum[1]} << 12 | uint32_t{quantum[2]} << 6 | quantum[3];
    out += static_cast<char>(v >> 16 & 0xFF);
    if (length >= 3) out += static_cast<char>(v >> 8 & 0xFF);
    if (length == 4) out += static_cast<char>(v & 0xFF);
    if (finished) break;
  }
  return out;
}

// Go's %#U of a byte taken as a code point: "U+0067 'g'", or "U+000A" for a
// character that does not print.
std::string describeByte(unsigned char b) {
  std::string text = fmt::format("U+{:04X}", b);
  const bool printable = (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b != 0xAD);
  if (printable) {
    text += " '";
    if (b < 0x80) {
      text += static_cast<char>(b);
    } else {
      text += static_cast<char>(0xC0 | b >> 6);
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
    text += '\'';
  }
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

base::Error invalidHexByte(char c) {
  return base::errorfKind(base::ErrorKind::invalidArgument, "encoding/hex: invalid byte: {}",
                          describeByte(static_cast<unsigned char>(c)));
}

// Pairs of digits in either case. A bad digit is reported before an odd
// length, since it comes earlier in the text.
base::Result<std::string> hexDecode(std::string_view src) {
  std::string out;
  out.reserve(src.size() / 2);
  std::size_t i = 1;
  for (; i < src.size(); i += 2) {
    const int high = hexValue(src[i - 1]);
    const int low = hexValue(src[i]);
    if (high < 0) return invalidHexByte(src[i - 1]);
    if (low < 0) return invalidHexByte(src[i]);
    out += static_cast<char>(high << 4 | low);
  }
  if (src.size() % 2 == 1) {
    if (hexValue(src[i - 1]) < 0) return invalidHexByte(src[i - 1]);
    return base::Error::make("encoding/hex: odd length hex string", base::ErrorKind::invalidArgument);
  }
  return out;
}

}  // namespace

base::Result<base::Json> base64Utility(std::string_view operation, std::string_view input) {
  if (operation == "encode") return base::Json(base64Encode(input));
  if (operation == "decode") {
    auto decoded = base64Decode(input);
    if (!decoded.ok()) return decoded.error();
    return base::Json(std::move(*decoded));
  }
  return base::Error::make("base64 operation must be encode or decode");
}

base::Result<base::Json> hexUtility(std::string_view operation, std::string_view input) {
  if (operation == "encode") return base::Json(base::hexEncode(input));
  if (operation == "decode") {
    auto decoded = hexDecode(input);
    if (!decoded.ok()) return decoded.error();
    return base::Json(std::move(*decoded));
  }
  return base::Error::make("hex operation must be encode or decode");
}

}  // namespace devtools
