// Numbers kept as given where the writer's double would change them, and in
// the writer's own form everywhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace base {
namespace {

// Feeds number texts through parseJsonKeepingNumbers and back out through the encoder, comparing
// the result with the expected spelling. What decides between the two groups of cases is whether
// the writer's shortest form states the same value as the text, not whether a double holds it
// exactly. The last test shows that plain parseJson makes no such distinction.
struct Case {
  std::string text;
  std::string want;  // compact form written back
};

std::string rewritten(const std::string& text, bool indent = false) {
  Result<Json> parsed = parseJsonKeepingNumbers(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error().text();
  // Leaves before *parsed is read, since a failed result holds no value. The caller then sees an
  // empty string, which no case expects.
  if (!parsed.ok()) return {};
  Result<std::string> written = indent ? encodeJsonIndent(*parsed) : encodeJson(*parsed);
  EXPECT_TRUE(written.ok()) << written.error().text();
  return written.ok() ? *written : std::string();
}

TEST(ParseJsonKeepingNumbersTest, NumbersADoubleStatesExactlyTakeTheWritersForm) {
  const std::vector<Case> cases = {
      {"1.0", "1"},
      {"1e2", "100"},
      {"1E+2", "100"},
      {"100e-2", "1"},
      {"0.1", "0.1"},
      {"0.10", "0.1"},
      {"-1.50", "-1.5"},
      {"1.00000000000000000000", "1"},
      {"0", "0"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"0e99999999999999999999", "0"},
      {"9007199254740992", "9007199254740992"},
      {"-9007199254740992", "-9007199254740992"},
      {"1e21", "1e+21"},
      {"1e23", "1e+23"},  // no double is 10^23, but the shortest form states it
      {"1E-7", "1e-7"},
      {"0.000001", "0.000001"},
      {"5e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"123456789012345680", "123456789012345680"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rewritten(c.text), c.want);
    Result<Json> parsed = parseJsonKeepingNumbers(c.text);
    ASSERT_TRUE(parsed.ok());
    // Text that the writer can restate is held as an ordinary double, so code that reads such
    // values needs no special handling.
    EXPECT_TRUE(parsed->is_number_float());
  }
}

// 9007199254740993 is 2^53+1 and would round to ...992, so its text is kept, and exponent spelling
// such as "E+5" is kept with it. -9223372036854775808 is exactly -2^63, yet the shortest digits
// would print -9223372036854776000, so it is kept as well.
TEST(ParseJsonKeepingNumbersTest, NumbersADoubleWouldChangeAreWrittenAsGiven) {
  const std::vector<Case> cases = {
      {"9007199254740993", "9007199254740993"},
      {"-9007199254740993", "-9007199254740993"},
      {"123456789012345678", "123456789012345678"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"12345678901234567890123", "12345678901234567890123"},
      {"123456789012345678901234567890e-5", "123456789012345678901234567890e-5"},
      {"0.10000000000000000001", "0.10000000000000000001"},
      {"123456789.123456789", "123456789.123456789"},
      {"1.0000000000000000000001E+5", "1.0000000000000000000001E+5"},
      {"1e-400", "1e-400"},  // a double would make it zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rewritten(c.text), c.want);
    // The same number inside an array, where the token is followed by a bracket instead of the end
    // of the text.
    EXPECT_EQ(rewritten("[" + c.text + "]"), "[" + c.want + "]");
  }
}

TEST(ParseJsonKeepingNumbersTest, KeyOrderEscapesAndLayoutStayTheWritersOwn) {
  const std::string text = R"({"b":123456789012345678,"a":[1.0,9007199254740993,"<&>"],"c":{"z":0.1,"y":1e400000}})";
  // 1e400000 overflows a double, which is an error as it was.
  EXPECT_FALSE(parseJsonKeepingNumbers(text).ok());
  // The same document with the overflowing number replaced by 2e0. Keys come out sorted and 1.0
  // becomes 1, while the two long integers keep their digits.
  const std::string finite = R"({"b":123456789012345678,"a":[1.0,9007199254740993,"<&>"],"c":{"z":0.1,"y":2e0}})";
  EXPECT_EQ(rewritten(finite),
            R"({"a":[1,9007199254740993,"\u003c\u0026\u003e"],"b":123456789012345678,"c":{"y":2,"z":0.1}})");
  EXPECT_EQ(rewritten(finite, true),
            "{\n  \"a\": [\n    1,\n    9007199254740993,\n    \"\\u003c\\u0026\\u003e\"\n  ],\n"
            "  \"b\": 123456789012345678,\n  \"c\": {\n    \"y\": 2,\n    \"z\": 0.1\n  }\n}");
}

TEST(ParseJsonKeepingNumbersTest, PlainParsingStillMakesEveryNumberADouble) {
  Result<Json> parsed = parseJson("123456789012345678");
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->is_number_float());
  // Doubles of this size are 16 apart, so ...678 moves to the nearest multiple of 16, which is
  // ...680.
  EXPECT_EQ(*encodeJson(*parsed), "123456789012345680");
}

}  // namespace
}  // namespace base
