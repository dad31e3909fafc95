// Calendar arithmetic (Howard Hinnant's civil-day algorithms, valid far
// beyond years 1..9999), local offsets through localtime_r, and the text
// forms of instants and durations.
#include "base/time.h"

#include <ctime>
#include <limits>

#include "base/log.h"

namespace base {
namespace {

constexpr int64_t nanosPerSecond = 1'000'000'000;
constexpr int64_t secondsPerDay = 86'400;

constexpr int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// Computed from the remainder so that no product can overflow near INT64_MIN.
constexpr int64_t floorMod(int64_t a, int64_t b) {
  int64_t r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

// Days since 1970-01-01 of a proleptic Gregorian date; month is 1..12.
constexpr int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

constexpr CivilDate civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{yoe + era * 400 + (m <= 2), static_cast<int>(m), static_cast<int>(d)};
}

static_assert(daysFromCivil(1, 1, 1) * secondsPerDay == Time::zeroUnixSeconds);
static_assert(civilFromDays(0).year == 1970 && civilFromDays(0).month == 1 && civilFromDays(0).day == 1);

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int month, int64_t year) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeap(year)) return 29;
  return days[month - 1];
}

// The proleptic Gregorian calendar repeats every 400 years, weekdays
// included (146097 days are 20871 weeks).
constexpr int64_t secondsPer400Years = 146097 * secondsPerDay;
// 400,000 years either side of 1970: well inside the years for which
// localtime_r still applies a zone's yearly rules (glibc stops between four
// and forty million years from now).
constexpr int64_t localReachSeconds = 1'000 * secondsPer400Years;

// The instant moved by whole 400-year cycles into localtime_r's reach. Zone
// rules repeat by year and far past instants precede every transition, so
// the moved instant has the same offset.
int64_t withinLocalReach(int64_t unixSeconds) {
  if (unixSeconds > localReachSeconds) {
    return unixSeconds - ((unixSeconds - localReachSeconds) / secondsPer400Years + 1) * secondsPer400Years;
  }
  if (unixSeconds < -localReachSeconds) {
    return unixSeconds + ((-localReachSeconds - unixSeconds) / secondsPer400Years + 1) * secondsPer400Years;
  }
  return unixSeconds;
}

// Seconds east of UTC in the process's local zone at a Unix instant.
int localOffset(int64_t unixSeconds) {
  const int64_t reachable = withinLocalReach(unixSeconds);
  if (reachable < std::numeric_limits<time_t>::min() || reachable > std::numeric_limits<time_t>::max()) return 0;
  const auto t = static_cast<time_t>(reachable);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

// Unix seconds of a local wall-clock reading given as seconds since the epoch
// "as if UTC". In a gap or overlap this picks what Go's time.Date picks: the
// offset in force just before the transition.
int64_t localWallToUnix(int64_t wall) {
  const int first = localOffset(wall);
  const int64_t guess = wall - first;
  const int second = localOffset(guess);
  return second == first ? guess : wall - second;
}

struct Fields {
  int64_t year;
  int month, day, hour, minute, second;
  int32_t nanos;
};

// The wall clock `offset` seconds east of UTC at a Unix instant. Days and
// the time of day are taken apart before the offset is added, so that no
// instant of the whole 64-bit range overflows.
Fields fieldsOf(int64_t unixSeconds, int offset, int32_t nanos) {
  const int64_t daySeconds = floorMod(unixSeconds, secondsPerDay) + offset;
  const int64_t days = floorDiv(unixSeconds, secondsPerDay) + floorDiv(daySeconds, secondsPerDay);
  const int64_t secs = floorMod(daySeconds, secondsPerDay);
  const CivilDate date = civilFromDays(days);
  return Fields{date.year,
                date.month,
                date.day,
                static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60),
                nanos};
}

void appendPadded(std::string& out, int64_t value, int width) {
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
  out += digits;
}

// ".5", ".000000001"; nothing for a zero fraction.
void appendFraction(std::string& out, int32_t nanos) {
  if (nanos == 0) return;
  char digits[9];
  for (int i = 8; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + nanos % 10);
    nanos /= 10;
  }
  int len = 9;
  while (len > 0 && digits[len - 1] == '0') --len;
  out.push_back('.');
  out.append(digits, static_cast<size_t>(len));
}

enum class ZeroOffset { letterZ, numeric };

// Whole minutes only, truncated toward zero, as Go's "Z07:00" and "-07:00".
void appendOffset(std::string& out, int offsetSeconds, ZeroOffset zero) {
  if (offsetSeconds == 0 && zero == ZeroOffset::letterZ) {
    out.push_back('Z');
    return;
  }
  int minutes = offsetSeconds / 60;
  if (minutes < 0) {
    out.push_back('-');
    minutes = -minutes;
  } else {
    out.push_back('+');
  }
  appendPadded(out, minutes / 60, 2);
  out.push_back(':');
  appendPadded(out, minutes % 60, 2);
}

void appendDateTime(std::string& out, const Fields& f, char separator) {
  appendPadded(out, f.year, 4);
  out.push_back('-');
  appendPadded(out, f.month, 2);
  out.push_back('-');
  appendPadded(out, f.day, 2);
  out.push_back(separator);
  appendPadded(out, f.hour, 2);
  out.push_back(':');
  appendPadded(out, f.minute, 2);
  out.push_back(':');
  appendPadded(out, f.second, 2);
  appendFraction(out, f.nanos);
}

std::string format(Time t, int offset, char separator, ZeroOffset zero) {
  std::string out;
  out.reserve(36);
  appendDateTime(out, fieldsOf(t.unixSeconds(), offset, t.nanosecond()), separator);
  appendOffset(out, offset, zero);
  return out;
}

constexpr std::string_view rfc3339Layout = "2006-01-02T15:04:05Z07:00";
constexpr std::string_view databaseLayout = "2006-01-02 15:04:05.999999999-07:00";

// A left-to-right reader over the text that remembers the first element it
// could not read, for Go-style error texts.
class TimeScanner {
 public:
  TimeScanner(std::string_view text, std::string_view layout) : text_(text), layout_(layout) {}

  bool atEnd() const { return pos_ == text_.size(); }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool peekDigitAt(size_t offset) const {
    return pos_ + offset < text_.size() && isDigit(text_[pos_ + offset]);
  }
  bool accept(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }

  // Exactly `width` digits; `element` names the layout piece for errors.
  bool number(int width, std::string_view element, int64_t& value) { return digits(width, value) || fail(element); }

  bool literal(char c, std::string_view element) { return accept(c) || fail(element); }

  // After the point: one or more digits, only the first nine counted.
  int32_t fraction() {
    int32_t nanos = 0;
    int count = 0;
    while (pos_ < text_.size() && isDigit(text_[pos_])) {
      if (count < 9) {
        nanos = nanos * 10 + (text_[pos_] - '0');
        ++count;
      }
      ++pos_;
    }
    for (; count < 9; ++count) nanos *= 10;
    return nanos;
  }

  // "Z" or ±hh:mm; the offset in seconds east of UTC.
  bool zone(std::string_view element, int& offset) {
    if (accept('Z')) {
      offset = 0;
      return true;
    }
    const size_t start = pos_;
    int sign = 1;
    if (accept('-')) {
      sign = -1;
    } else if (!accept('+')) {
      return fail(element);
    }
    int64_t hh = 0;
    int64_t mm = 0;
    if (!digits(2, hh) || !accept(':') || !digits(2, mm)) {
      pos_ = start;
      return fail(element);
    }
    if (hh > 23) return rangeError("timezone hour");
    if (mm > 59) return rangeError("timezone minute");
    offset = sign * static_cast<int>(hh * 3600 + mm * 60);
    return true;
  }

  bool rangeError(std::string_view what) {
    if (message_.empty()) message_ = std::string(": ") + std::string(what) + " out of range";
    return false;
  }

  bool fail(std::string_view element) {
    if (message_.empty()) {
      message_ = " as " + quote(layout_) + ": cannot parse " + quote(text_.substr(pos_)) + " as " + quote(element);
    }
    return false;
  }

  bool requireEnd() {
    if (atEnd()) return true;
    if (message_.empty()) message_ = ": extra text: " + quote(text_.substr(pos_));
    return false;
  }

  Error error() const { return Error::make("parsing time " + quote(text_) + message_, ErrorKind::invalidArgument); }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // Exactly `width` digits, consumed only on success.
  bool digits(int width, int64_t& value) {
    if (pos_ + static_cast<size_t>(width) > text_.size()) return false;
    int64_t v = 0;
    for (int i = 0; i < width; ++i) {
      const char c = text_[pos_ + static_cast<size_t>(i)];
      if (!isDigit(c)) return false;
      v = v * 10 + (c - '0');
    }
    pos_ += static_cast<size_t>(width);
    value = v;
    return true;
  }

  std::string_view text_;
  std::string_view layout_;
  size_t pos_ = 0;
  std::string message_;
};

struct Clock {
  int64_t hour = 0, minute = 0, second = 0;
  int32_t nanos = 0;
};

bool readDate(TimeScanner& s, int64_t& year, int64_t& month, int64_t& day) {
  if (!s.number(4, "2006", year) || !s.literal('-', "-") || !s.number(2, "01", month)) return false;
  if (month < 1 || month > 12) return s.rangeError("month");
  if (!s.literal('-', "-") || !s.number(2, "02", day)) return false;
  if (day < 1 || day > daysIn(static_cast<int>(month), year)) return s.rangeError("day");
  return true;
}

bool checkClock(TimeScanner& s, const Clock& c) {
  if (c.hour > 23) return s.rangeError("hour");
  if (c.minute > 59) return s.rangeError("minute");
  if (c.second > 59) return s.rangeError("second");
  return true;
}

int64_t wallSeconds(int64_t year, int64_t month, int64_t day, const Clock& c) {
  return daysFromCivil(year, month, day) * secondsPerDay + c.hour * 3600 + c.minute * 60 + c.second;
}

}  // namespace

Time Time::fromUnix(int64_t seconds, int64_t nanos) {
  Time t;
  t.seconds_ = seconds + floorDiv(nanos, nanosPerSecond);
  t.nanos_ = static_cast<int32_t>(floorMod(nanos, nanosPerSecond));
  return t;
}

Time Time::fromSystemClock(std::chrono::system_clock::time_point tp) {
  const auto sinceEpoch = tp.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - secs);
  return fromUnix(secs.count(), rest.count());
}

Time Time::fromUTC(int year, int month, int day, int hour, int minute, int second, int64_t nanos) {
  const int64_t m0 = static_cast<int64_t>(month) - 1;
  const int64_t y = year + floorDiv(m0, 12);
  const int64_t m = floorMod(m0, 12) + 1;
  const int64_t days = daysFromCivil(y, m, 1) + day - 1;
  return fromUnix(days * secondsPerDay + int64_t{hour} * 3600 + int64_t{minute} * 60 + second, nanos);
}

Time Time::now() { return fromSystemClock(std::chrono::system_clock::now()); }

int64_t Time::unixNano() const {
  int64_t result = 0;
  if (__builtin_mul_overflow(seconds_, nanosPerSecond, &result) || __builtin_add_overflow(result, nanos_, &result)) {
    return seconds_ < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return result;
}

std::chrono::system_clock::time_point Time::toSystemClock() const {
  using Duration = std::chrono::system_clock::duration;
  using TimePoint = std::chrono::system_clock::time_point;
  const int64_t maxSeconds = std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count();
  const int64_t minSeconds = std::chrono::duration_cast<std::chrono::seconds>(Duration::min()).count();
  if (seconds_ >= maxSeconds) return TimePoint::max();
  if (seconds_ <= minSeconds) return TimePoint::min();
  return TimePoint(std::chrono::duration_cast<Duration>(std::chrono::seconds(seconds_)) +
                   std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(nanos_)));
}

Time Time::add(std::chrono::nanoseconds d) const {
  return fromUnix(seconds_ + d.count() / nanosPerSecond, int64_t{nanos_} + d.count() % nanosPerSecond);
}

std::chrono::nanoseconds Time::sub(Time other) const {
  constexpr int64_t maxNs = std::numeric_limits<int64_t>::max();
  constexpr int64_t minNs = std::numeric_limits<int64_t>::min();
  int64_t secs = 0;
  int64_t ns = 0;
  if (__builtin_sub_overflow(seconds_, other.seconds_, &secs) || __builtin_mul_overflow(secs, nanosPerSecond, &ns) ||
      __builtin_add_overflow(ns, int64_t{nanos_} - other.nanos_, &ns)) {
    return std::chrono::nanoseconds(*this < other ? minNs : maxNs);
  }
  return std::chrono::nanoseconds(ns);
}

std::string formatRFC3339UTC(Time t) { return format(t, 0, 'T', ZeroOffset::letterZ); }

std::string formatRFC3339Local(Time t) {
  return format(t, localOffset(t.unixSeconds()), 'T', ZeroOffset::letterZ);
}

std::string formatDatabaseTime(Time t) {
  return format(t, localOffset(t.unixSeconds()), ' ', ZeroOffset::numeric);
}

Result<Time> parseRFC3339(std::string_view text) {
  TimeScanner s(text, rfc3339Layout);
  int64_t year = 0, month = 0, day = 0;
  Clock c;
  if (!readDate(s, year, month, day) || !s.literal('T', "T") || !s.number(2, "15", c.hour) ||
      !s.literal(':', ":") || !s.number(2, "04", c.minute) || !s.literal(':', ":") ||
      !s.number(2, "05", c.second) || !checkClock(s, c)) {
    return s.error();
  }
  if (s.peek('.') && s.peekDigitAt(1)) {
    s.accept('.');
    c.nanos = s.fraction();
  }
  int offset = 0;
  if (!s.zone("Z07:00", offset) || !s.requireEnd()) return s.error();
  return Time::fromUnix(wallSeconds(year, month, day, c) - offset, c.nanos);
}

Result<Time> parseDatabaseTime(std::string_view text) {
  TimeScanner s(text, databaseLayout);
  int64_t year = 0, month = 0, day = 0;
  if (!readDate(s, year, month, day)) return s.error();
  Clock c;
  bool hasOffset = false;
  int offset = 0;
  if (!s.atEnd()) {
    if (!s.accept('T') && !s.literal(' ', " ")) return s.error();
    if (!s.number(2, "15", c.hour) || !s.literal(':', ":") || !s.number(2, "04", c.minute)) return s.error();
    if (s.accept(':')) {
      if (!s.number(2, "05", c.second)) return s.error();
      if (s.peek('.') && s.peekDigitAt(1)) {
        s.accept('.');
        c.nanos = s.fraction();
      }
    }
    if (!checkClock(s, c)) return s.error();
    if (!s.atEnd()) {
      if (!s.zone("-07:00", offset)) return s.error();
      hasOffset = true;
    }
  }
  if (!s.requireEnd()) return s.error();
  const int64_t wall = wallSeconds(year, month, day, c);
  return Time::fromUnix(hasOffset ? wall - offset : localWallToUnix(wall), c.nanos);
}

namespace {

// Writes the fraction of v with prec digits right to left into the buffer
// ending at w, dropping trailing zeros; returns the new start and v / 10^prec.
void fmtFrac(char* buf, int& w, uint64_t& v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const auto digit = static_cast<char>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
}

void fmtInt(char* buf, int& w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds d) {
  char buf[32];
  int w = sizeof buf;
  const int64_t n = d.count();
  const bool neg = n < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (u < static_cast<uint64_t>(nanosPerSecond)) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < 1'000) {
      buf[--w] = 'n';
    } else if (u < 1'000'000) {
      prec = 3;
      buf[--w] = '\xB5';  // U+00B5 MICRO SIGN in UTF-8
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    fmtFrac(buf, w, u, prec);
    fmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    fmtFrac(buf, w, u, 9);
    fmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      fmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        fmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - static_cast<size_t>(w));
}

}  // namespace base
