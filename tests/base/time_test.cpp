// Instants and their text forms: RFC 3339, the database form with its relaxed
// reader, and Go-style duration text.
#include "base/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace base {
namespace {

using std::chrono::nanoseconds;

// Runs a test in a fixed local time zone and restores the process's own.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// POSIX rules, so the tests need no time zone database.
constexpr const char* centralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* india = "<+0530>-5:30";
constexpr const char* usEastern = "EST5EDT,M3.2.0,M11.1.0";

TEST(Time, DefaultIsTheZeroTime) {
  Time t;
  EXPECT_TRUE(t.isZero());
  EXPECT_EQ(t, Time::fromUTC(1, 1, 1));
  EXPECT_FALSE(Time::fromUnix(0).isZero());
  EXPECT_FALSE(Time::fromUnix(Time::zeroUnixSeconds, 1).isZero());
}

TEST(Time, FromUnixCarriesNanoseconds) {
  const Time t = Time::fromUnix(1, -1);
  EXPECT_EQ(t.unixSeconds(), 0);
  EXPECT_EQ(t.nanosecond(), 999'999'999);
  EXPECT_EQ(Time::fromUnix(0, 2'500'000'000), Time::fromUnix(2, 500'000'000));
  EXPECT_EQ(Time::fromUnixNano(-1).unixSeconds(), -1);
  EXPECT_EQ(Time::fromUnixNano(-1).unixNano(), -1);
}

TEST(Time, FromUTCMatchesKnownInstantsAndCarriesFields) {
  EXPECT_EQ(Time::fromUTC(1970, 1, 1).unixSeconds(), 0);
  EXPECT_EQ(Time::fromUTC(2000, 3, 1).unixSeconds(), 951'868'800);
  EXPECT_EQ(Time::fromUTC(2026, 13, 1), Time::fromUTC(2027, 1, 1));
  EXPECT_EQ(Time::fromUTC(2024, 2, 30), Time::fromUTC(2024, 3, 1));
  EXPECT_EQ(Time::fromUTC(2026, 1, 1, 0, 0, 60), Time::fromUTC(2026, 1, 1, 0, 1, 0));
}

TEST(Time, SystemClockRoundTripAndArithmetic) {
  const Time now = Time::now();
  EXPECT_GT(now, Time::fromUTC(2020, 1, 1));
  EXPECT_EQ(Time::fromSystemClock(now.toSystemClock()), now);

  const Time t = Time::fromUTC(2026, 12, 15, 2, 45, 10, 500'000'000);
  EXPECT_EQ(t.add(nanoseconds(600'000'000)), Time::fromUTC(2026, 12, 15, 2, 45, 11, 100'000'000));
  EXPECT_EQ(t.add(nanoseconds(-600'000'000)), Time::fromUTC(2026, 12, 15, 2, 45, 9, 900'000'000));
  EXPECT_EQ(t.sub(Time::fromUTC(2026, 12, 15, 2, 44, 10)), nanoseconds(60'500'000'000));
  EXPECT_EQ(Time().sub(t).count(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(t.sub(Time()).count(), std::numeric_limits<int64_t>::max());
}

TEST(Time, FormatRFC3339UTC) {
  struct Case {
    Time t;
    const char* text;
  };
  const Case cases[] = {
      {Time(), "0001-01-01T00:00:00Z"},
      {Time::fromUnix(0), "1970-01-01T00:00:00Z"},
      {Time::fromUTC(2026, 12, 15, 2, 45, 10, 500'000'000), "2026-12-15T02:45:10.5Z"},
      {Time::fromUTC(2026, 12, 15, 2, 45, 10, 1), "2026-12-15T02:45:10.000000001Z"},
      {Time::fromUTC(2026, 12, 15, 2, 45, 10, 120'000), "2026-12-15T02:45:10.00012Z"},
      {Time::fromUTC(2024, 2, 29, 23, 59, 59, 999'999'999), "2024-02-29T23:59:59.999999999Z"},
      {Time::fromUTC(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59Z"},
      {Time::fromUnix(-1), "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatRFC3339UTC(c.t), c.text);
}

TEST(Time, ParseRFC3339RoundTrips) {
  const Time times[] = {
      Time(),
      Time::fromUnix(0),
      Time::fromUTC(2026, 12, 15, 2, 45, 10, 500'000'000),
      Time::fromUTC(2026, 12, 15, 2, 45, 10, 1),
      Time::fromUTC(2024, 2, 29, 23, 59, 59, 999'999'999),
      Time::fromUTC(9999, 12, 31, 23, 59, 59, 123'456'789),
  };
  for (const Time& t : times) {
    const std::string text = formatRFC3339UTC(t);
    auto parsed = parseRFC3339(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().text();
    EXPECT_EQ(*parsed, t) << text;
  }
  auto zero = parseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(zero.ok());
  EXPECT_TRUE(zero->isZero());
}

TEST(Time, ParseRFC3339Offsets) {
  const Time t = Time::fromUTC(2026, 12, 15, 2, 45, 10);
  struct Case {
    const char* text;
    Time want;
  };
  const Case cases[] = {
      {"2026-12-15T03:45:10+01:00", t},
      {"2026-12-14T21:15:10-05:30", t},
      {"2026-12-15T02:45:10+00:00", t},
      {"2026-12-15T02:45:10-00:00", t},
      {"2026-12-15T03:45:10.25+01:00", t.add(nanoseconds(250'000'000))},
      // Digits past the ninth are ignored.
      {"2026-12-15T02:45:10.1234567899Z", t.add(nanoseconds(123'456'789))},
      {"2026-12-16T01:44:10+22:59", t},
  };
  for (const auto& c : cases) {
    auto parsed = parseRFC3339(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().text();
    EXPECT_EQ(*parsed, c.want) << c.text;
  }
}

TEST(Time, ParseRFC3339Rejects) {
  const char* inputs[] = {
      "",
      "2026-12-15",
      "2026-12-15 02:45:10Z",
      "2026-12-15t02:45:10Z",
      "2026-12-15T02:45:10z",
      "2026-12-15T02:45:10",
      "2026-12-15T2:45:10Z",
      "2026-12-15T02:45:10.Z",
      "2026-12-15T02:45:10,5Z",
      "2026-12-15T02:45:10+1:00",
      "2026-12-15T02:45:10+0100",
      "2026-12-15T02:45:10Zjunk",
      "26-12-15T02:45:10Z",
      "2026-13-01T00:00:00Z",
      "2026-00-01T00:00:00Z",
      "2026-02-29T00:00:00Z",
      "2026-04-31T00:00:00Z",
      "2026-12-15T24:00:00Z",
      "2026-12-15T23:60:00Z",
      "2026-12-15T23:59:60Z",
      "2026-12-15T02:45:10+24:00",
      "2026-12-15T02:45:10+01:60",
  };
  for (const char* input : inputs) {
    auto parsed = parseRFC3339(input);
    ASSERT_FALSE(parsed.ok()) << input;
    EXPECT_EQ(parsed.error().text().rfind(std::string("parsing time \"") + input + "\"", 0), 0u)
        << parsed.error().text();
  }
}

TEST(Time, ParseRFC3339ErrorTexts) {
  EXPECT_EQ(parseRFC3339("2026-13-01T00:00:00Z").error().text(),
            "parsing time \"2026-13-01T00:00:00Z\": month out of range");
  EXPECT_EQ(parseRFC3339("2026-02-29T00:00:00Z").error().text(),
            "parsing time \"2026-02-29T00:00:00Z\": day out of range");
  EXPECT_EQ(parseRFC3339("2026-12-15X").error().text(),
            "parsing time \"2026-12-15X\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"X\" as \"T\"");
  EXPECT_EQ(parseRFC3339("x").error().text(),
            "parsing time \"x\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"x\" as \"2006\"");
  EXPECT_EQ(parseRFC3339("2026-12-15T02:45:10+1:00").error().text(),
            "parsing time \"2026-12-15T02:45:10+1:00\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"+1:00\" as "
            "\"Z07:00\"");
  EXPECT_EQ(parseRFC3339("2026-12-15T02:45:10+24:00").error().text(),
            "parsing time \"2026-12-15T02:45:10+24:00\": timezone hour out of range");
  EXPECT_EQ(parseDatabaseTime("2026-12-15 03:45:10 +01:00").error().text(),
            "parsing time \"2026-12-15 03:45:10 +01:00\" as \"2006-01-02 15:04:05.999999999-07:00\": cannot parse "
            "\" +01:00\" as \"-07:00\"");
  EXPECT_EQ(parseRFC3339("2026-12-15T02:45:10Z!").error().text(),
            "parsing time \"2026-12-15T02:45:10Z!\": extra text: \"!\"");
}

TEST(Time, LocalFormsUseTheOffsetOfTheInstant) {
  const Time winter = Time::fromUTC(2026, 12, 15, 2, 45, 10, 500'000'000);
  const Time summer = Time::fromUTC(2026, 7, 1, 12, 0, 0);
  // The ends of the 64-bit range, and 1 July, noon UTC, of a year
  // 730,692,564 cycles of 400 years after 2000.
  const Time latest = Time::fromUnix(std::numeric_limits<int64_t>::max(), 999'999'999);
  const Time earliest = Time::fromUnix(std::numeric_limits<int64_t>::min());
  const Time farSummer = Time::fromUnix(9223372030656081600);
  struct Case {
    const char* tz;
    Time t;
    const char* rfc3339;
    const char* database;
  };
  const Case cases[] = {
      {"UTC0", winter, "2026-12-15T02:45:10.5Z", "2026-12-15 02:45:10.5+00:00"},
      {centralEurope, winter, "2026-12-15T03:45:10.5+01:00", "2026-12-15 03:45:10.5+01:00"},
      {centralEurope, summer, "2026-07-01T14:00:00+02:00", "2026-07-01 14:00:00+02:00"},
      {india, winter, "2026-12-15T08:15:10.5+05:30", "2026-12-15 08:15:10.5+05:30"},
      {usEastern, winter, "2026-12-14T21:45:10.5-05:00", "2026-12-14 21:45:10.5-05:00"},
      {usEastern, Time::fromUTC(2026, 12, 15, 2, 45, 10, 7), "2026-12-14T21:45:10.000000007-05:00",
       "2026-12-14 21:45:10.000000007-05:00"},
      {"UTC0", latest, "292277026596-12-04T15:30:07.999999999Z", "292277026596-12-04 15:30:07.999999999+00:00"},
      {"UTC0", earliest, "-292277022657-01-27T08:29:52Z", "-292277022657-01-27 08:29:52+00:00"},
      // The offset holds where adding it to the seconds would overflow.
      {india, latest, "292277026596-12-04T21:00:07.999999999+05:30", "292277026596-12-04 21:00:07.999999999+05:30"},
      {usEastern, earliest, "-292277022657-01-27T03:29:52-05:00", "-292277022657-01-27 03:29:52-05:00"},
      {centralEurope, farSummer, "292277026400-07-01T14:00:00+02:00", "292277026400-07-01 14:00:00+02:00"},
      {centralEurope, latest, "292277026596-12-04T16:30:07.999999999+01:00",
       "292277026596-12-04 16:30:07.999999999+01:00"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(formatRFC3339Local(c.t), c.rfc3339) << c.tz;
    EXPECT_EQ(formatDatabaseTime(c.t), c.database) << c.tz;
  }
}

TEST(Time, LocalOffsetFarInThePastIsTheZonesEarliest) {
  // Far in the past the zone has the offset it has for the same day whole
  // 400-year cycles nearer (before its first rule, whatever that is here).
  ScopedTimeZone zone(centralEurope);
  const std::string past = formatRFC3339Local(Time::fromUnix(-9223372028731176000));
  const std::string near = formatRFC3339Local(Time::fromUTC(1600, 7, 1, 12));
  EXPECT_EQ(past.rfind("-292277022400-07-01T", 0), 0u) << past;
  EXPECT_EQ(past.substr(past.size() - 14), near.substr(near.size() - 14));
}

TEST(Time, DatabaseTimeRoundTrips) {
  const Time times[] = {
      Time(),
      Time::fromUnix(0),
      Time::fromUTC(2026, 12, 15, 2, 45, 10, 500'000'000),
      Time::fromUTC(2026, 7, 1, 12, 0, 0, 1),
      Time::fromUTC(2026, 10, 25, 0, 30, 0),  // the repeated hour in central Europe
      Time::fromUTC(2026, 10, 25, 1, 30, 0),
  };
  for (const char* tz : {"UTC0", centralEurope, india, usEastern}) {
    ScopedTimeZone zone(tz);
    for (const Time& t : times) {
      const std::string text = formatDatabaseTime(t);
      auto parsed = parseDatabaseTime(text);
      ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().text();
      EXPECT_EQ(*parsed, t) << tz << " " << text;
    }
  }
}

TEST(Time, DatabaseReaderAcceptsRelaxedForms) {
  ScopedTimeZone zone(centralEurope);
  const Time t = Time::fromUTC(2026, 12, 15, 2, 45, 10, 500'000'000);
  const Time wholeSecond = Time::fromUTC(2026, 12, 15, 2, 45, 10);
  struct Case {
    const char* text;
    Time want;
  };
  const Case cases[] = {
      {"2026-12-15 03:45:10.5+01:00", t},
      {"2026-12-15T03:45:10.5+01:00", t},
      {"2026-12-15 02:45:10.5+00:00", t},
      {"2026-12-15 02:45:10.5Z", t},
      {"2026-12-15 03:45:10.5", t},  // local time
      {"2026-12-15T03:45:10.5", t},
      {"2026-12-15 03:45:10+01:00", wholeSecond},
      {"2026-12-15T03:45:10", wholeSecond},
      {"2026-12-15 03:45", Time::fromUTC(2026, 12, 15, 2, 45, 0)},
      {"2026-12-15T03:45", Time::fromUTC(2026, 12, 15, 2, 45, 0)},
      {"2026-12-15", Time::fromUTC(2026, 12, 14, 23, 0, 0)},  // local midnight
      {"2026-07-01", Time::fromUTC(2026, 6, 30, 22, 0, 0)},
      {"2026-07-01 12:00:00.000000001", Time::fromUTC(2026, 7, 1, 10, 0, 0, 1)},
  };
  for (const auto& c : cases) {
    auto parsed = parseDatabaseTime(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().text();
    EXPECT_EQ(*parsed, c.want) << c.text << " gave " << formatRFC3339UTC(*parsed);
  }
}

TEST(Time, DatabaseReaderRejects) {
  const char* inputs[] = {
      "",
      "20261215",
      "2026-12-32",
      "2026-12-15 ",
      "2026-12-15X03:45:10",
      "2026-12-15 3:45",
      "2026-12-15 03",
      "2026-12-15 03:45:1",
      "2026-12-15 03:45:10.",
      "2026-12-15 03:45:10 +01:00",
      "2026-12-15 24:00:00",
      "2026-12-15 03:45:10+01:00 extra",
  };
  for (const char* input : inputs) {
    auto parsed = parseDatabaseTime(input);
    ASSERT_FALSE(parsed.ok()) << input;
    EXPECT_EQ(parsed.error().text().rfind(std::string("parsing time \"") + input + "\"", 0), 0u)
        << parsed.error().text();
  }
}

TEST(Time, FormatDurationMatchesGo) {
  constexpr int64_t us = 1'000;
  constexpr int64_t ms = 1'000'000;
  constexpr int64_t s = 1'000'000'000;
  constexpr int64_t minute = 60 * s;
  constexpr int64_t hour = 60 * minute;
  struct Case {
    int64_t ns;
    const char* text;
  };
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1100, "1.1\u00b5s"},
      {1500, "1.5\u00b5s"},
      {2 * ms, "2ms"},
      {2200 * us, "2.2ms"},
      {3300 * ms, "3.3s"},
      {2 * s, "2s"},
      {1500 * ms, "1.5s"},
      {2 * s + 1 * us, "2.000001s"},
      {90 * s, "1m30s"},
      {20 * minute, "20m0s"},
      {hour, "1h0m0s"},
      {4 * minute + 5001 * ms, "4m5.001s"},
      {5 * hour + 6 * minute + 7001 * ms, "5h6m7.001s"},
      {8 * minute + 1, "8m0.000000001s"},
      {-1500 * ms, "-1.5s"},
      {-1, "-1ns"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(nanoseconds(c.ns)), c.text) << c.ns;
}

}  // namespace
}  // namespace base
