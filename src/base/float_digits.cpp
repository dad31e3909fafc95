// Shortest decimal digits of doubles via std::to_chars (exact and
// round-trip safe) and the plain/exponent layouts built from them.
#include "base/float_digits.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace base::detail {

DecimalDigits shortestDigits(double value) {
  // Scientific shortest form: "-d.ddddde+XX". Parsing it back is simpler and
  // safer than the fixed form, which prints exact (not shortest) digits for
  // large integers.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  DecimalDigits d;
  if (p < end && *p == '-') {
    d.negative = true;
    ++p;
  }
  while (p < end && *p != 'e') {
    if (*p != '.') d.digits[d.count++] = *p;
    ++p;
  }
  int exponent = 0;
  if (p < end) {
    ++p;  // 'e'
    bool negativeExponent = *p == '-';
    ++p;  // sign
    for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    if (negativeExponent) exponent = -exponent;
  }
  d.point = exponent + 1;
  return d;
}

void appendPlainDecimal(std::string& out, const DecimalDigits& d) {
  if (d.negative) out += '-';
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out.append(d.digits, static_cast<std::size_t>(d.count));
    return;
  }
  if (d.point >= d.count) {
    out.append(d.digits, static_cast<std::size_t>(d.count));
    out.append(static_cast<std::size_t>(d.point - d.count), '0');
    return;
  }
  out.append(d.digits, static_cast<std::size_t>(d.point));
  out += '.';
  out.append(d.digits + d.point, static_cast<std::size_t>(d.count - d.point));
}

void appendExponentForm(std::string& out, const DecimalDigits& d, int minExponentDigits) {
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  int exponent = d.point - 1;
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, std::abs(exponent));
  auto length = static_cast<int>(res.ptr - buf);
  if (length < minExponentDigits) out.append(static_cast<std::size_t>(minExponentDigits - length), '0');
  out.append(buf, res.ptr);
}

bool appendSmallInteger(std::string& out, double value) {
  constexpr double limit = 9007199254740992.0;  // 2^53: every integer below is exact
  if (!(std::fabs(value) < limit) || std::trunc(value) != value) return false;
  if (value == 0 && std::signbit(value)) return false;
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
  out.append(buf, res.ptr);
  return true;
}

}  // namespace base::detail
