// White-space collapsing, lower-casing and UTF-8 repair for finding texts,
// with UTF-8 decoded the way Go's unicode/utf8 does (a byte that starts no
// valid sequence counts as one U+FFFD of width one).
#include "devtools/diagnostics/diagnostic_text.h"

#include <cstddef>

namespace devtools {
namespace {

// Normalises text one code point at a time, so that multi-byte characters are never split. Both
// main functions step through the input with the same decoder and advance by the width it reports,
// which is at least 1, so the loops end on malformed input too. They differ in what they do with
// invalid bytes: collapsing copies them unchanged, lower-casing writes the replacement character.
// Case mapping uses fixed rules and does not depend on the locale.
constexpr char32_t replacementRune = 0xFFFD;
constexpr std::string_view replacementUTF8 = "\xEF\xBF\xBD";

// The flag is needed because U+FFFD can also be real text: then it is valid with width 3, while a
// bad byte gives the same rune with width 1.
struct decodedRune {
  char32_t rune;
  std::size_t width;
  bool valid;
};

bool continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Needs i < s.size(). Each branch tests the bytes left before reading further ones, so a sequence
// cut off at the end falls through to the replacement.
decodedRune decodeRune(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  const std::size_t left = s.size() - i;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  // C0 and C1 are left out because they could only start overlong forms. C3 89 gives (3 << 6) | 9
  // = 0xC9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left >= 2 && continuation(at(1))) return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (at(1) & 0x3F)), 2, true};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // E0 needs A0..BF (no overlong forms), ED needs 80..9F (no surrogates).
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (left >= 3 && at(1) >= lo && at(1) <= hi && continuation(at(2))) {
      return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F)), 3, true};
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    // F0 needs 90..BF (no overlong forms), F4 needs 80..8F (nothing above U+10FFFF).
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (left >= 4 && at(1) >= lo && at(1) <= hi && continuation(at(2)) && continuation(at(3))) {
      return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) |
                                    (at(3) & 0x3F)),
              4, true};
    }
  }
  return {replacementRune, 1, false};
}

// The reverse of decodeRune: 0xE9 becomes C0 | 3 and 80 | 0x29, the bytes C3 A9.
void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Go's unicode.IsSpace.
bool isSpaceRune(char32_t r) {
  switch (r) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool inRange(char32_t r, char32_t lo, char32_t hi) { return r >= lo && r <= hi; }

// Upper-case letter of a block where upper and lower case alternate.
char32_t pairedLower(char32_t r, char32_t lo, char32_t hi, bool upperIsEven) {
  // 0 means "not in this block" and lets the caller try the next one; a letter already lower comes
  // back as itself.
  if (!inRange(r, lo, hi)) return 0;
  // With upperIsEven, 0x100 becomes 0x101 and 0x101 stays; without it, 0x139 becomes 0x13A.
  return ((r % 2 == 0) == upperIsEven) ? r + 1 : r;
}

char32_t toLowerRune(char32_t r) {
  if (inRange(r, 'A', 'Z')) return r + 32;
  if (r < 0xC0) return r;
  // 0xD7 is the multiplication sign, which sits among the letters but has no case.
  if (inRange(r, 0xC0, 0xDE)) return r == 0xD7 ? r : r + 32;
  if (r == 0x130) return 'i';
  if (r == 0x178) return 0xFF;
  if (r == 0x1E9E) return 0xDF;
  if (r == 0x2126) return 0x3C9;  // OHM SIGN
  if (r == 0x212A) return 'k';    // KELVIN SIGN
  if (r == 0x212B) return 0xE5;   // ANGSTROM SIGN
  if (r == 0x386) return 0x3AC;
  if (inRange(r, 0x388, 0x38A)) return r + 37;
  if (r == 0x38C) return 0x3CC;
  if (inRange(r, 0x38E, 0x38F)) return r + 63;
  if (inRange(r, 0x391, 0x3AB)) return r == 0x3A2 ? r : r + 32;
  if (inRange(r, 0x400, 0x40F)) return r + 80;
  if (inRange(r, 0x410, 0x42F)) return r + 32;
  if (r == 0x4C0) return 0x4CF;
  if (inRange(r, 0x531, 0x556)) return r + 48;
  if (inRange(r, 0x10A0, 0x10C5) || r == 0x10C7 || r == 0x10CD) return r + 7264;
  if (inRange(r, 0x2160, 0x216F)) return r + 16;
  if (inRange(r, 0x24B6, 0x24CF)) return r + 26;
  if (inRange(r, 0xFF21, 0xFF3A)) return r + 32;
  struct pairedBlock {
    char32_t lo, hi;
    bool upperIsEven;
  };
  // The parity changes between blocks because some pairs start on an odd code point. The gaps
  // leave out irregular letters such as 0x130 and 0x178, which are mapped above.
  static constexpr pairedBlock blocks[] = {
      {0x100, 0x12F, true},   {0x132, 0x137, true},   {0x139, 0x148, false}, {0x14A, 0x177, true},
      {0x179, 0x17E, false},  {0x1CD, 0x1DC, false},  {0x1DE, 0x1EF, true},  {0x1F8, 0x21F, true},
      {0x222, 0x233, true},   {0x3D8, 0x3EF, true},   {0x460, 0x481, true},  {0x48A, 0x4BF, true},
      {0x4C1, 0x4CE, false},  {0x4D0, 0x52F, true},   {0x1E00, 0x1E95, true}, {0x1EA0, 0x1EFF, true},
  };
  for (const pairedBlock& block : blocks) {
    if (char32_t lower = pairedLower(r, block.lo, block.hi, block.upperIsEven)) return lower;
  }
  return r;
}



}  // namespace

std::string collapseWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingSpace = false;
  for (std::size_t i = 0; i < text.size();) {
    // Whole runes are decoded because the byte A0 is a space as U+00A0 but also the second byte of
    // "à" (C3 A0).
    const decodedRune d = decodeRune(text, i);
    if (d.valid && isSpaceRune(d.rune)) {
      // A space is only noted here and written before the next visible rune, so leading and
      // trailing runs vanish: "  a \n b " gives "a b".
      pendingSpace = !out.empty();
    } else {
      if (pendingSpace) out += ' ';
      pendingSpace = false;
      out.append(text.substr(i, d.width));
    }
    i += d.width;
  }
  return out;
}

std::string lowerCaseText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return out;
  }
  // The result may differ in length from the input: the three-byte KELVIN SIGN shrinks to "k", an
  // invalid byte grows to three.
  for (std::size_t i = 0; i < text.size();) {
    const decodedRune d = decodeRune(text, i);
    if (d.valid) {
      appendRune(out, toLowerRune(d.rune));
    } else {
      out.append(replacementUTF8);
    }
    i += d.width;
  }
  return out;
}

base::Result<base::Json> decodeJsonText(std::string_view text) { return base::parseJson(text); }

}  // namespace devtools
