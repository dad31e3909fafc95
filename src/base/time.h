// Wall-clock instants and their text forms: RFC 3339 for results and job
// snapshots, the local "YYYY-MM-DD hh:mm:ss.fff+hh:mm" form for the database,
// and Go-style duration text. The default value is the zero time
// 0001-01-01T00:00:00Z, which records use for "never".
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

class Time {
 public:
  // Unix seconds of 0001-01-01T00:00:00Z.
  static constexpr int64_t zeroUnixSeconds = -62135596800;

  // The zero time.
  constexpr Time() = default;

  // `nanos` may be any value; it is carried into the seconds.
  static Time fromUnix(int64_t seconds, int64_t nanos = 0);
  static Time fromUnixNano(int64_t nanos) { return fromUnix(0, nanos); }
  static Time fromSystemClock(std::chrono::system_clock::time_point tp);
  // A UTC calendar instant; fields outside their usual ranges are carried
  // (month 13 is January of the next year, second 60 the next minute).
  static Time fromUTC(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int64_t nanos = 0);
  static Time now();

  bool isZero() const { return seconds_ == zeroUnixSeconds && nanos_ == 0; }
  int64_t unixSeconds() const { return seconds_; }
  // 0..999999999.
  int32_t nanosecond() const { return nanos_; }
  // Saturates at the int64 range (about years 1678..2262).
  int64_t unixNano() const;
  // Saturates at the range of the system clock.
  std::chrono::system_clock::time_point toSystemClock() const;

  // Saturating arithmetic, as Go's Time.Add and Time.Sub.
  Time add(std::chrono::nanoseconds d) const;
  std::chrono::nanoseconds sub(Time other) const;

  friend constexpr auto operator<=>(const Time&, const Time&) = default;
  friend constexpr bool operator==(const Time&, const Time&) = default;

 private:
  int64_t seconds_ = zeroUnixSeconds;
  int32_t nanos_ = 0;
};

// "2026-12-15T02:45:10.5Z": up to nine fractional digits, trailing zeros
// dropped, no point when the fraction is zero.
std::string formatRFC3339UTC(Time t);
// The same in local time with that instant's offset ("+01:00"; zero is "Z").
std::string formatRFC3339Local(Time t);
// Local "2026-12-15 03:45:10.5+01:00"; UTC is written "+00:00".
std::string formatDatabaseTime(Time t);

// Strict RFC 3339: "2006-01-02T15:04:05[.fraction](Z|±hh:mm)". Fraction
// digits beyond the ninth are ignored, as Go does.
Result<Time> parseRFC3339(std::string_view text);
// The database form and its relaxed variants: 'T' instead of the space, no
// offset (local time) or "Z", no fraction, no seconds, or a bare date (local
// midnight).
Result<Time> parseDatabaseTime(std::string_view text);

// Go's time.Duration.String(): "0s", "1.5µs", "1m30s", "1h0m0s", "-1.5s".
std::string formatDuration(std::chrono::nanoseconds d);

}  // namespace base
