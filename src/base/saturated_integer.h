// A double's integer part as an int64, for numbers that come from outside
// (a plug-in, a stored setting) and may lie beyond the range: converting such
// a number is undefined, so it reads as the nearest end of the range.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace base {

// Toward zero; +-infinity and numbers past the range give its ends. NaN is
// the caller's to handle.
inline int64_t saturatedInteger(double value) {
  const double whole = std::trunc(value);
  // -2^63 is exact in a double; 2^63 is the first value past the top.
  constexpr double limit = 9223372036854775808.0;
  if (whole >= limit) return std::numeric_limits<int64_t>::max();
  if (whole < -limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(whole);
}

}  // namespace base
