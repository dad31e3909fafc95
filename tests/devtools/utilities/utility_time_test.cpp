// The "time" domain in fixed local zones: Unix seconds shown in the local
// zone, RFC 3339 texts kept in their own offset, and the current time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "devtools/utilities/utility_test_support.h"

namespace devtools {
namespace {

using testing::callUtility;
using testing::errorOf;
using testing::outputOf;

// Sets TZ for the scope of a test and restores the process's zone after.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(TimeUtilityTest, FromUnixTakesEverySixtyFourBitValueInTheLocalZone) {
  struct Case {
    const char* tz;
    std::string input;
    std::string want;
  };
  // POSIX zone strings, so no zone database is needed: "IST-5:30" is five
  // and a half hours east of UTC.
  const std::vector<Case> cases = {
      {"UTC0", "0", "1970-01-01T00:00:00Z"},
      {"IST-5:30", "0", "1970-01-01T05:30:00+05:30"},
      {"EST+5", "0", "1969-12-31T19:00:00-05:00"},
      {"UTC0", "-86400", "1969-12-31T00:00:00Z"},
      {"UTC0", "+60", "1970-01-01T00:01:00Z"},
      {"UTC0", " 951825600 ", "2000-02-29T12:00:00Z"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "1714972089", "2024-05-06T07:08:09+02:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "1704067200", "2024-01-01T01:00:00+01:00"},
      // Every 64-bit value is an instant. Years past 9999 are written with
      // as many digits as they need, years before 1 with a minus sign (year
      // 0 is 1 BC), as Go writes them.
      {"UTC0", "9223372036854775807", "292277026596-12-04T15:30:07Z"},
      {"UTC0", "+9223372036854775807", "292277026596-12-04T15:30:07Z"},
      {"UTC0", "-9223372036854775808", "-292277022657-01-27T08:29:52Z"},
      // Where a count of seconds from year 1 would leave 64 bits, and where
      // a double would round the text up to 2^63.
      {"UTC0", "9223371974719179007", "292277024627-12-06T15:30:07Z"},
      {"UTC0", "9223371974719179008", "292277024627-12-06T15:30:08Z"},
      {"UTC0", "-9223371974719179008", "-292277020688-01-27T08:29:52Z"},
      {"UTC0", "-9223371974719179009", "-292277020688-01-27T08:29:51Z"},
      // 2^53 + 1, which no double holds: one second after 2^53.
      {"UTC0", "9007199254740993", "285428751-11-12T07:36:33Z"},
      {"UTC0", "-9007199254740993", "-285424812-02-20T16:23:27Z"},
      {"UTC0", "-62135596800", "0001-01-01T00:00:00Z"},
      {"UTC0", "-62135596801", "0000-12-31T23:59:59Z"},
      // Leading zeros leave a decimal as it is, however many there are.
      {"UTC0", "-000000000000000000000000000001", "1969-12-31T23:59:59Z"},
      // The local zone's offset holds at the ends of the range too, summer
      // time included.
      {"IST-5:30", "9223372036854775807", "292277026596-12-04T21:00:07+05:30"},
      {"IST-5:30", "-9223372036854775808", "-292277022657-01-27T13:59:52+05:30"},
      {"IST-5:30", "253402300799", "10000-01-01T05:29:59+05:30"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "9223372036854775807", "292277026596-12-04T16:30:07+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "9223372030656081600", "292277026400-07-01T14:00:00+02:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.input);
    LocalZone zone(c.tz);
    EXPECT_EQ(outputOf(callUtility("time", "from_unix", c.input)), c.want);
  }
}

TEST(TimeUtilityTest, FromUnixTakesNumbersThatHoldAnIntegerAndNamesItsRange) {
  const std::string outOfRange =
      ": value out of range (whole seconds from -9223372036854775808 to 9223372036854775807)";
  struct Case {
    base::Json input;
    std::string output;  // "" when the call must fail
    std::string error;
  };
  // Arguments decoded from JSON text hold every number as a double, whose
  // text form has an exponent from a million on.
  const std::vector<Case> cases = {
      {1700000000.0, "2023-11-14T22:13:20Z", ""},
      {-1e6, "1969-12-20T10:13:20Z", ""},
      {9007199254740992.0, "285428751-11-12T07:36:32Z", ""},
      {-9223372036854775808.0, "-292277022657-01-27T08:29:52Z", ""},
      {int64_t{9223372036854775807}, "292277026596-12-04T15:30:07Z", ""},
      {uint64_t{9223372036854775807}, "292277026596-12-04T15:30:07Z", ""},
      {9223372036854775808.0, "", "strconv.ParseInt: parsing \"9.223372036854776e+18\"" + outOfRange},
      {uint64_t{9223372036854775808u}, "", "strconv.ParseInt: parsing \"9.223372036854776e+18\"" + outOfRange},
      {-1e19, "", "strconv.ParseInt: parsing \"-1e+19\"" + outOfRange},
      {1.5, "", "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      // Texts are decimals, nothing else.
      {"9223372036854775808", "", "strconv.ParseInt: parsing \"9223372036854775808\"" + outOfRange},
      {"-9223372036854775809", "", "strconv.ParseInt: parsing \"-9223372036854775809\"" + outOfRange},
      {"99999999999999999999", "", "strconv.ParseInt: parsing \"99999999999999999999\"" + outOfRange},
      {"1e+09", "", "strconv.ParseInt: parsing \"1e+09\": invalid syntax"},
      {"1_000", "", "strconv.ParseInt: parsing \"1_000\": invalid syntax"},
      {"-", "", "strconv.ParseInt: parsing \"-\": invalid syntax"},
      {"+-1", "", "strconv.ParseInt: parsing \"+-1\": invalid syntax"},
      {"0x10", "", "strconv.ParseInt: parsing \"0x10\": invalid syntax"},
  };
  LocalZone zone("UTC0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.dump());
    base::Json args = base::Json::object({{"domain", "time"}, {"operation", "from_unix"}, {"input", c.input}});
    if (c.output.empty()) {
      EXPECT_EQ(errorOf(callUtility(args)), c.error);
    } else {
      EXPECT_EQ(outputOf(callUtility(args)), c.output);
    }
  }
}

TEST(TimeUtilityTest, ParseKeepsTheTextsOwnOffset) {
  struct Case {
    std::string input;
    std::string wantText;
    int64_t wantUnix;
    int64_t wantMillis;
  };
  const std::vector<Case> cases = {
      {"2024-05-06T07:08:09.120+02:00", "2024-05-06T07:08:09.12+02:00", 1714972089, 1714972089120},
      {"2024-05-06T05:08:09Z", "2024-05-06T05:08:09Z", 1714972089, 1714972089000},
      {"2024-05-06T00:38:09.000000001-04:30", "2024-05-06T00:38:09.000000001-04:30", 1714972089, 1714972089000},
      // A zero offset is written as Z.
      {"2024-05-06T05:08:09+00:00", "2024-05-06T05:08:09Z", 1714972089, 1714972089000},
      {"2024-05-06T05:08:09-00:00", "2024-05-06T05:08:09Z", 1714972089, 1714972089000},
      // Digits past the ninth are ignored; milliseconds round down, also
      // before the epoch.
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.5Z", -1, -500},
      {"1970-01-01T00:00:00.9999999999Z", "1970-01-01T00:00:00.999999999Z", 0, 999},
  };
  LocalZone zone("IST-5:30");  // the local zone plays no part
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    base::Json want = base::Json::object({{"rfc3339", c.wantText}, {"unix", c.wantUnix}, {"unix_millis", c.wantMillis}});
    EXPECT_EQ(outputOf(callUtility("time", "parse", c.input)), want);
  }
}

TEST(TimeUtilityTest, ParseFailures) {
  struct Case {
    std::string input;
    std::string want;
  };
  const std::string layout = " as \"2006-01-02T15:04:05Z07:00\": ";
  const std::vector<Case> cases = {
      {"2024-05-06T07:08:09", "parsing time \"2024-05-06T07:08:09\"" + layout + "cannot parse \"\" as \"Z07:00\""},
      {"2024-05-06 07:08:09Z", "parsing time \"2024-05-06 07:08:09Z\"" + layout + "cannot parse \" 07:08:09Z\" as \"T\""},
      {"2024-13-06T07:08:09Z", "parsing time \"2024-13-06T07:08:09Z\": month out of range"},
      {"", "parsing time \"\"" + layout + "cannot parse \"\" as \"2006\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(errorOf(callUtility("time", "parse", c.input)), c.want);
  }
}

TEST(TimeUtilityTest, NowIsTheCurrentTimeInTheLocalZone) {
  LocalZone zone("IST-5:30");
  const int64_t before = base::Time::now().unixSeconds();
  base::Json output = outputOf(callUtility("time", "now", ""));
  const int64_t after = base::Time::now().unixSeconds();
  ASSERT_TRUE(output.is_object());
  const auto unix = output["unix"].get<int64_t>();
  EXPECT_GE(unix, before);
  EXPECT_LE(unix, after);
  EXPECT_EQ(output["unix_millis"].get<int64_t>() / 1000, unix);
  const std::string text = output["rfc3339"].get<std::string>();
  EXPECT_EQ(text.substr(text.size() - 6), "+05:30");
  // The text names the same instant as the numbers.
  auto parsed = base::parseRFC3339(text);
  ASSERT_TRUE(parsed.ok()) << text;
  EXPECT_EQ(parsed->unixSeconds(), unix);
  EXPECT_EQ(parsed->unixSeconds() * 1000 + parsed->nanosecond() / 1000000, output["unix_millis"].get<int64_t>());
}

}  // namespace
}  // namespace devtools
