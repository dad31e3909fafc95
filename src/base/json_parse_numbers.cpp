// Both numbers are brought to the form ±0.d1d2…dn × 10^point with no leading
// or trailing zero digits, which is unique for every decimal value, and
// compared digit for digit.
#include "base/json_parse_numbers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/float_digits.h"

namespace base::detail {
namespace {

// Exponents beyond this are far outside what any double states; they are
// only kept from overflowing.
constexpr int64_t exponentCap = 1'000'000'000;

struct decimalValue {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  int64_t point = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a JSON number's text (its grammar already checked by the
// lexer). Any character other than digits, signs and the exponent letter is
// the decimal point, whatever the lexer's locale made of it.
decimalValue valueOfText(std::string_view text) {
  decimalValue v;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    v.negative = true;
    ++i;
  }
  std::string mantissa;
  int64_t fractionDigits = 0;
  bool inFraction = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (isDigit(text[i])) {
      mantissa += text[i];
      if (inFraction) ++fractionDigits;
    } else {
      inFraction = true;
    }
  }
  int64_t exponent = 0;
  bool negativeExponent = false;
  if (i < text.size()) {
    ++i;  // the exponent letter
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    for (; i < text.size() && isDigit(text[i]); ++i) {
      if (exponent < exponentCap) exponent = exponent * 10 + (text[i] - '0');
    }
  }
  if (negativeExponent) exponent = -exponent;

  const std::size_t first = mantissa.find_first_not_of('0');
  if (first == std::string::npos) return v;  // zero
  const std::size_t last = mantissa.find_last_not_of('0');
  v.digits = mantissa.substr(first, last + 1 - first);
  // mantissa × 10^(exponent - fractionDigits), the mantissa an integer.
  const auto integerDigits = static_cast<int64_t>(mantissa.size() - first);
  v.point = integerDigits + exponent - fractionDigits;
  return v;
}

decimalValue valueOfDouble(double value) {
  const DecimalDigits d = shortestDigits(value);
  decimalValue v;
  v.negative = d.negative;
  v.digits.assign(d.digits, static_cast<std::size_t>(d.count));
  const std::size_t first = v.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    v.digits.clear();
    return v;
  }
  const std::size_t last = v.digits.find_last_not_of('0');
  v.digits = v.digits.substr(first, last + 1 - first);
  v.point = d.point - static_cast<int64_t>(first);
  return v;
}

}  // namespace

bool doubleKeepsNumber(std::string_view text, double value) {
  // A decimal of at most 15 significant digits in the normal range of
  // doubles reads back from its double as those digits: the common case,
  // answered without taking either number apart.
  int digits = 0;
  bool leading = true;
  for (char c : text) {
    if (c == 'e' || c == 'E') break;
    if (!isDigit(c) || (leading && c == '0')) continue;
    leading = false;
    ++digits;
  }
  if (digits <= std::numeric_limits<double>::digits10 && std::isnormal(value)) return true;

  const decimalValue stated = valueOfText(text);
  const decimalValue written = valueOfDouble(value);
  // Zeros of either sign are written as they were read (-0 stays -0).
  if (stated.digits.empty() || written.digits.empty()) return stated.digits.empty() && written.digits.empty();
  return stated.negative == written.negative && stated.digits == written.digits && stated.point == written.point;
}

}  // namespace base::detail
