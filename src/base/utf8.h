// UTF-8 as Go's utf8.DecodeRune reads it: shared by the JSON writer, which
// writes U+FFFD for what is not UTF-8, and the parser, which reads it so.
// Inline: the writer asks for every non-ASCII byte it copies.
#pragma once

#include <cstddef>

namespace base {

// Length (2 to 4) of the valid multi-byte UTF-8 sequence starting at `p`,
// or 0 when its first byte starts none: ASCII, stray continuation bytes,
// overlong forms, surrogates, values above U+10FFFF, and truncated or
// broken sequences. `available` counts the bytes from `p` on (at least 1).
inline int validUtf8SequenceLength(const unsigned char* p, std::size_t available) {
  auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  const unsigned char b0 = p[0];
  if (b0 >= 0xC2 && b0 <= 0xDF) return available >= 2 && continuation(p[1]) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (available < 3) return 0;
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;   // shorter forms are overlong
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;  // ED A0..BF are surrogates
    return p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (available < 4) return 0;
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;   // shorter forms are overlong
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;  // beyond U+10FFFF
    return p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

// The UTF-8 form of U+FFFD.
inline constexpr char replacementCharacterUtf8[] = "\xEF\xBF\xBD";

}  // namespace base
