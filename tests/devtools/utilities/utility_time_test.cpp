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

TEST(TimeUtilityTest, FromUnixIsShownInTheLocalZone) {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.input);
    LocalZone zone(c.tz);
    EXPECT_EQ(outputOf(callUtility("time", "from_unix", c.input)), c.want);
  }
}

TEST(TimeUtilityTest, FromUnixAtTheEndsOfTheRange) {
  LocalZone zone("IST-5:30");
  // Seconds from year 1 must fit in 64 bits, as in Go's time values.
  for (const char* input : {"9223371974719179007", "-9223371974719179008", "-62135596800"}) {
    SCOPED_TRACE(input);
    base::Json output = outputOf(callUtility("time", "from_unix", input));
    ASSERT_TRUE(output.is_string());
    EXPECT_FALSE(output.get<std::string>().empty());
  }
  EXPECT_EQ(outputOf(callUtility("time", "from_unix", "253402300799")), "10000-01-01T05:29:59+05:30");
  for (const std::string input : {"9223371974719179008", "-9223371974719179009", "9223372036854775807",
                                  "-9223372036854775808", "-9223372036854775809", "99999999999999999999"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(errorOf(callUtility("time", "from_unix", input)),
              "strconv.ParseInt: parsing \"" + input + "\": value out of range");
  }
  EXPECT_EQ(errorOf(callUtility("time", "from_unix", "1_000")), "strconv.ParseInt: parsing \"1_000\": invalid syntax");
  EXPECT_EQ(errorOf(callUtility("time", "from_unix", "-")), "strconv.ParseInt: parsing \"-\": invalid syntax");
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
