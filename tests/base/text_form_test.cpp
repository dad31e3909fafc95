// Tests for the default text form of generic values and numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json.h"

namespace base {
namespace {

TEST(FormatNumberTextTest, ShortestWithExponentOutsideMinusFourToSix) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {12, "12"},
      {-3, "-3"},
      {1.5, "1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100000, "100000"},
      {123456, "123456"},
      {999999, "999999"},
      {1000000, "1e+06"},
      {-1000000, "-1e+06"},
      {1234567, "1.234567e+06"},
      {12345678, "1.2345678e+07"},
      {123456.5, "123456.5"},
      {1234567.5, "1.2345675e+06"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {0.000012345, "1.2345e-05"},
      {1e-100, "1e-100"},
      {5e-324, "5e-324"},
      {9007199254740993.0, "9.007199254740992e+15"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatNumberText(c.value), c.want) << c.want;
  }
}

TEST(TextFormTest, Values) {
  struct Case {
    Json value;
    const char* want;
  };
  const Case cases[] = {
      {Json("plain \"text\"\n"), "plain \"text\"\n"},
      {Json(""), ""},
      {Json(true), "true"},
      {Json(false), "false"},
      {Json(nullptr), "<nil>"},
      {Json(12.0), "12"},
      {Json(1000000), "1e+06"},  // integer kinds print as the double they stand for
      {Json(2.5), "2.5"},
      {Json::array(), "[]"},
      {Json::object(), "map[]"},
      {Json::array({"a", "b c", 1, nullptr, true}), "[a b c 1 <nil> true]"},
      {Json{{"b", 2}, {"a", "x"}, {"B", nullptr}}, "map[B:<nil> a:x b:2]"},
      {Json{{"m", Json{{"k", Json::array({1, Json::array()})}}}, {"e", Json::object()}},
       "map[e:map[] m:map[k:[1 []]]]"},
      {Json::array({Json{{"x", 1e-7}}, Json::array({Json::array({"deep"})})}), "[map[x:1e-07] [[deep]]]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textForm(c.value), c.want) << c.want;
  }
}

TEST(TextFormTest, DeepValuesDoNotRecurse) {
  auto parsed = parseJson(std::string(static_cast<std::size_t>(maxJsonDepth), '[') +
                          std::string(static_cast<std::size_t>(maxJsonDepth), ']'));
  ASSERT_TRUE(parsed.ok());
  std::string want = std::string(static_cast<std::size_t>(maxJsonDepth), '[') +
                     std::string(static_cast<std::size_t>(maxJsonDepth), ']');
  EXPECT_EQ(textForm(*parsed), want);
}

}  // namespace
}  // namespace base
