// Shortest round-trip decimal digits of a double and the two layouts built
// from them (plain decimal and exponent form). Shared by the JSON writer and
// the default text form, which differ only in when they pick each layout and
// in how they spell the exponent.
#pragma once

#include <string>

namespace base::detail {

// value = ±0.d1d2…dn × 10^point, with the fewest digits that read back to the
// same double. Zero is the single digit "0" with point 1.
struct DecimalDigits {
  bool negative = false;
  char digits[32] = {};
  int count = 0;
  int point = 0;
};

// Finite values only.
DecimalDigits shortestDigits(double value);

// "123.45", "0.00012", "1200" — no exponent, no trailing zeros after a point.
void appendPlainDecimal(std::string& out, const DecimalDigits& d);

// "1.2345e+06", "1e-07": the first digit, the rest after a point, then the
// signed exponent with at least `minExponentDigits` digits.
void appendExponentForm(std::string& out, const DecimalDigits& d, int minExponentDigits);

// The integer text of |value| < 2^53 when value is integral (and not -0),
// where the shortest digits are exactly the integer; false otherwise.
bool appendSmallInteger(std::string& out, double value);

}  // namespace base::detail
