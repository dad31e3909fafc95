// The "time" utility domain: the current time, RFC 3339 parsing and Unix
// seconds (any 64-bit count), as RFC 3339 text with up to nine fractional
// digits.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "base/log.h"
#include "base/time.h"
#include "devtools/utilities/utility_domains.h"

namespace devtools {
namespace {

base::Json timeRecord(base::Time t, std::string rfc3339) {
  const int64_t millis = t.unixSeconds() * 1000 + t.nanosecond() / 1'000'000;
  return base::Json::object({{"rfc3339", std::move(rfc3339)}, {"unix", t.unixSeconds()}, {"unix_millis", millis}});
}

// The instant written in the offset the text itself carried: parsing keeps
// only the instant, and the text ends in "Z" or "±hh:mm" once it parsed.
std::string formatInOwnOffset(base::Time t, std::string_view text) {
  if (text.empty() || text.back() == 'Z') return base::formatRFC3339UTC(t);
  const std::string_view offset = text.substr(text.size() - 6);
  const int64_t seconds = ((offset[1] - '0') * 10 + (offset[2] - '0')) * 3600 + ((offset[4] - '0') * 10 + (offset[5] - '0')) * 60;
  if (seconds == 0) return base::formatRFC3339UTC(t);
  const int64_t east = offset[0] == '-' ? -seconds : seconds;
  std::string out = base::formatRFC3339UTC(base::Time::fromUnix(t.unixSeconds() + east, t.nanosecond()));
  out.pop_back();  // the "Z"
  out += offset;
  return out;
}

// Every 64-bit count of seconds is an instant: the calendar arithmetic
// covers the whole range (years -292277022657 to 292277026596).
base::Error outOfRange(std::string_view text) {
  return base::Error::make("strconv.ParseInt: parsing " + base::quote(text) +
                               ": value out of range (whole seconds from -9223372036854775808 to 9223372036854775807)",
                           base::ErrorKind::invalidArgument);
}

// A base-10 integer with an optional sign, nothing else; errors as Go's
// strconv.ParseInt words them, the range error with the range.
base::Result<int64_t> parseUnixSeconds(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  bool syntax = !digits.empty();
  for (char c : digits) syntax = syntax && c >= '0' && c <= '9';
  if (!syntax) {
    return base::Error::make("strconv.ParseInt: parsing " + base::quote(text) + ": invalid syntax",
                             base::ErrorKind::invalidArgument);
  }
  // from_chars takes a minus sign but no plus.
  const std::string_view number = text.front() == '-' ? text : digits;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, 10);
  if (ec != std::errc{} || end != number.data() + number.size()) return outOfRange(text);
  return value;
}

// The seconds of the input: a JSON number that holds an integer stands for
// it (arguments decoded from JSON text hold every number as a double, whose
// text form is no decimal once it has an exponent); anything else is read
// as decimal text.
base::Result<int64_t> unixSecondsOf(std::string_view text, const base::Json& given) {
  switch (given.type()) {
    case base::Json::value_t::number_integer:
      return given.get<int64_t>();
    case base::Json::value_t::number_unsigned:
      if (given.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return outOfRange(text);
      return static_cast<int64_t>(given.get<uint64_t>());
    case base::Json::value_t::number_float: {
      const double value = given.get<double>();
      if (!std::isfinite(value) || std::trunc(value) != value) break;
      // -2^63 is a double exactly; 2^63 is the first one past the top.
      constexpr double limit = 9223372036854775808.0;
      if (value < -limit || value >= limit) return outOfRange(text);
      return static_cast<int64_t>(value);
    }
    default:
      break;
  }
  return parseUnixSeconds(text);
}

}  // namespace

base::Result<base::Json> timeUtility(std::string_view operation, std::string_view input, const base::Json& given) {
  if (operation == "now") {
    const base::Time now = base::Time::now();
    return timeRecord(now, base::formatRFC3339Local(now));
  }
  if (operation == "parse") {
    auto parsed = base::parseRFC3339(input);
    if (!parsed.ok()) return parsed.error();
    return timeRecord(*parsed, formatInOwnOffset(*parsed, input));
  }
  if (operation == "from_unix") {
    auto seconds = unixSecondsOf(input, given);
    if (!seconds.ok()) return seconds.error();
    return base::Json(base::formatRFC3339Local(base::Time::fromUnix(*seconds)));
  }
  return base::Error::make("time operation must be now, parse, or from_unix");
}

}  // namespace devtools
