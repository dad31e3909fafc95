// The argument readers and the structured result builder, as tables of
// arguments the way the host sends them (JSON text decoded into generic
// values), plus values only code can build.
#include "devtools/core/argument_readers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "pluginsdk/record_printers.h"

namespace devtools {
namespace {

// Arguments {"v": <valueText>} decoded as the host's would be; nullopt gives
// an empty argument map (the key is missing).
base::Json argsWith(const std::optional<std::string>& valueText) {
  // A missing key and a JSON null are separate inputs: nullopt gives {} here, while the text
  // "null" gives {"v": null}. The tables carry a row for each, since a reader could handle one and
  // trip over the other.
  if (!valueText) return base::Json::object();
  // The text is spliced in without quotes, so a row must spell valid JSON itself: 12 becomes a
  // number and "12", quotes included, becomes a string.
  auto parsed = base::parseJson("{\"v\": " + *valueText + "}");
  // ASSERT_TRUE cannot be used in a function that returns a value, so a mistyped row is reported
  // here and the run goes on. The next line then returns an empty object instead of dereferencing
  // a failed parse.
  EXPECT_TRUE(parsed.ok()) << *valueText << ": " << parsed.error().text();
  return parsed.ok() ? *parsed : base::Json::object();
}

// Argument maps that are not objects read as if empty.
const std::vector<base::Json> notObjects = {base::Json(), base::Json::array({"v"}), base::Json("v"),
                                            base::Json(1.0)};

struct StringCase {
  std::optional<std::string> value;  // JSON text of "v"
  std::optional<std::string> want;   // nullopt: the default
};

TEST(StringValueTest, Table) {
  // Numbers print in their shortest form and switch to an exponent from 10^6 upwards and below
  // 10^-4: 999999 stays plain, 1000000 becomes 1e+06, 0.0001 stays plain and 0.00001 becomes
  // 1e-05. Containers print with spaces between items and sorted keys, so {"k", "a"} comes out
  // with a first. Text that is blank or "<nil>" after trimming counts as no value, yet a null
  // inside a list is printed as <nil>.
  const std::vector<StringCase> cases = {
      {std::nullopt, std::nullopt},
      {"null", std::nullopt},
      {R"("plain")", "plain"},
      {R"("  padded\t\n")", "padded"},
      {R"("inner  space")", "inner  space"},
      {R"("")", std::nullopt},
      {R"("   ")", std::nullopt},
      {R"("<nil>")", std::nullopt},
      {R"(" <nil> ")", std::nullopt},
      {"12", "12"},
      {"-3.5", "-3.5"},
      {"1048576", "1.048576e+06"},
      {"1000000", "1e+06"},
      {"999999", "999999"},
      {"123456789012", "1.23456789012e+11"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"1e21", "1e+21"},
      {"-0", "-0"},
      {"true", "true"},
      {"false", "false"},
      {"[]", "[]"},
      {R"(["a", null, 2])", "[a <nil> 2]"},
      {R"({"k": "v", "a": [true]})", "map[a:[true] k:v]"},
      {"{}", "map[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<missing>"));
    // No row has "fallback" as its text, so getting it back can only mean that the default was
    // taken.
    EXPECT_EQ(stringValue(argsWith(c.value), "v", "fallback"), c.want.value_or("fallback"));
  }
  for (const auto& args : notObjects) EXPECT_EQ(stringValue(args, "v", "fallback"), "fallback") << args.dump();
}

struct BoolCase {
  std::optional<std::string> value;
  std::optional<bool> want;  // nullopt: the default
};

TEST(BoolValueTest, Table) {
  // Strings and real booleans are read, numbers are not: "1" gives true while a bare 1 falls back.
  // Spelling is limited too. "true", "True" and "TRUE" are accepted after trimming, but "tRuE"
  // falls back, so lowercasing the text before comparing would break that row.
  const std::vector<BoolCase> cases = {
      {std::nullopt, std::nullopt},
      {"null", std::nullopt},
      {"true", true},
      {"false", false},
      {R"(" true ")", true},
      {R"("1")", true},
      {R"("t")", true},
      {R"("T")", true},
      {R"("TRUE")", true},
      {R"("True")", true},
      {R"("0")", false},
      {R"("f")", false},
      {R"("F")", false},
      {R"("FALSE")", false},
      {R"("\tfalse\n")", false},
      {R"("False")", false},
      {R"("yes")", std::nullopt},
      {R"("no")", std::nullopt},
      {R"("tRuE")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("  ")", std::nullopt},
      {R"("2")", std::nullopt},
      {"1", std::nullopt},
      {"0", std::nullopt},
      {"[true]", std::nullopt},
      {R"({"v": true})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<missing>"));
    // Both defaults, so a case that falls back cannot pass by coincidence.
    EXPECT_EQ(boolValue(argsWith(c.value), "v", false), c.want.value_or(false));
    EXPECT_EQ(boolValue(argsWith(c.value), "v", true), c.want.value_or(true));
  }
  // With one default only, a reader that returned a fixed value for such maps would pass, so both
  // are tried here as well.
  for (const auto& args : notObjects) {
    EXPECT_TRUE(boolValue(args, "v", true)) << args.dump();
    EXPECT_FALSE(boolValue(args, "v", false)) << args.dump();
  }
}

struct IntCase {
  std::optional<std::string> value;
  std::optional<int64_t> want;  // nullopt: the default
};

// This value appears in no row, neither as input nor as an expected number, so a result of -777
// shows that the default was used.
constexpr int64_t intDefault = -777;
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

TEST(IntValueTest, Table) {
  // Numbers and strings follow different rules. A number is cut toward zero, so 3.9 gives 3 and
  // -3.9 gives -3, and it must lie from -2^63 up to but not including 2^63. A string must be one
  // whole decimal integer after trimming, so "3.9" and "1e3" fall back although the bare numbers
  // are read. Strings also have to be parsed without going through a double: "9223372036854775807"
  // must give the exact maximum, which a double would round up to 2^63.
  const std::vector<IntCase> cases = {
      {std::nullopt, std::nullopt},
      {"null", std::nullopt},
      {"42", 42},
      {"-17", -17},
      {"3.9", 3},
      {"-3.9", -3},
      {"-0.5", 0},
      {"0", 0},
      {"1e3", 1000},
      {"9007199254740992", 9007199254740992},
      {"-9223372036854775808", int64Min},
      {"9223372036854775808", std::nullopt},  // 2^63, one past the top
      {"1e19", std::nullopt},
      {"-1e19", std::nullopt},
      {"1e300", std::nullopt},
      {R"(" 42 ")", 42},
      {R"(" 7 ")", 7},
      {R"("+5")", 5},
      {R"("-0")", 0},
      {R"("-12")", -12},
      {R"("007")", 7},
      {R"("9223372036854775807")", int64Max},
      {R"("-9223372036854775808")", int64Min},
      {R"("9223372036854775808")", std::nullopt},
      {R"("-9223372036854775809")", std::nullopt},
      {R"("99999999999999999999999")", std::nullopt},
      {R"("3.9")", std::nullopt},
      {R"("1e3")", std::nullopt},
      {R"("0x10")", std::nullopt},
      {R"("1_000")", std::nullopt},
      {R"("5 6")", std::nullopt},
      {R"("12abc")", std::nullopt},
      {R"("+-5")", std::nullopt},
      {R"("-+5")", std::nullopt},
      {R"("--5")", std::nullopt},
      {R"("++5")", std::nullopt},
      {R"("+")", std::nullopt},
      {R"("-")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("   ")", std::nullopt},
      {R"("٣")", std::nullopt},  // a non-ASCII digit
      {"true", std::nullopt},
      {"false", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"v": 1})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<missing>"));
    // Overflow gives the default and is not clamped: 1e19 yields -777, not the largest int64_t.
    EXPECT_EQ(intValue(argsWith(c.value), "v", intDefault), c.want.value_or(intDefault));
  }
  for (const auto& args : notObjects) EXPECT_EQ(intValue(args, "v", intDefault), intDefault) << args.dump();
}

TEST(IntValueTest, ValuesBuiltInCode) {
  // The decoder never produces these, but handlers may call each other with
  // maps built in code.
  struct Case {
    // The value is held directly instead of as text, because JSON text has no spelling for NaN or
    // infinity and cannot ask for a particular C++ integer type.
    base::Json value;
    int64_t want;
  };
  // Signed, unsigned and double values each need their own range check. The largest uint64_t would
  // turn into -1 if it were simply cast, and NaN fails each ordered comparison, so a check written
  // as "too small or too large" would let it through to the cast.
  const std::vector<Case> cases = {
      {base::Json(int64_t{5}), 5},
      {base::Json(int64Min), int64Min},
      {base::Json(uint64_t{9}), 9},
      {base::Json(std::numeric_limits<uint64_t>::max()), intDefault},
      {base::Json(-9223372036854775808.0), int64Min},
      {base::Json(std::numeric_limits<double>::quiet_NaN()), intDefault},
      {base::Json(std::numeric_limits<double>::infinity()), intDefault},
      {base::Json(-std::numeric_limits<double>::infinity()), intDefault},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intValue(base::Json::object({{"v", c.value}}), "v", intDefault), c.want) << c.value.dump();
  }
}

TEST(IntValueTest, ReadsOnlyTheNamedKey) {
  // The two keys differ only in case and hold different numbers. A lookup that ignored case would
  // return 5 or 9 for "LIMIT" instead of the default 0.
  base::Json args = base::Json::object({{"limit", 5.0}, {"Limit", 9.0}});
  EXPECT_EQ(intValue(args, "limit", 0), 5);
  EXPECT_EQ(intValue(args, "LIMIT", 0), 0);
}

struct SliceCase {
  std::optional<std::string> value;
  std::vector<std::string> want;
};

TEST(StringSliceValueTest, ListsGiveTheirTrimmedNonEmptyTexts) {
  // Each element becomes text first, then is trimmed, and is dropped if nothing is left: ["a", "
  // ", 3] gives a and 3. A null element stays as "<nil>", unlike in stringValue, where that text
  // means no value. Order and duplicates are kept. A missing key or a null is an empty list and
  // not an error.
  const std::vector<SliceCase> cases = {
      {std::nullopt, {}},
      {"null", {}},
      {"[]", {}},
      {R"(["a", " ", 3])", {"a", "3"}},
      {R"(["src/a.go", "", "src/b.go"])", {"src/a.go", "src/b.go"}},
      {R"(["  spaced  ", "\tx\n"])", {"spaced", "x"}},
      {R"([null, true, 1.5, 1000000, [1, "b"], {"k": "v"}])",
       {"<nil>", "true", "1.5", "1e+06", "[1 b]", "map[k:v]"}},
      {R"(["dup", "dup"])", {"dup", "dup"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<missing>"));
    auto items = stringSliceValue(argsWith(c.value), "v");
    // This must stop the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(items.ok()) << items.error().text();
    EXPECT_EQ(*items, c.want);
  }
  for (const auto& args : notObjects) {
    auto items = stringSliceValue(args, "v");
    ASSERT_TRUE(items.ok()) << args.dump();
    EXPECT_TRUE(items->empty());
  }
}

TEST(StringSliceValueTest, NonListsFailNamingTheKey) {
  // A lone string is not taken as a list of one, nor is "a,b" split at the comma. The empty string
  // fails too, although a null or missing key would pass as an empty list.
  for (const std::string valueText : {R"("a,b")", R"("")", "3", "true", R"({"0": "a"})"}) {
    SCOPED_TRACE(valueText);
    auto parsed = base::parseJson("{\"paths\": " + valueText + "}");
    ASSERT_TRUE(parsed.ok());
    auto items = stringSliceValue(*parsed, "paths");
    ASSERT_FALSE(items.ok());
    EXPECT_EQ(items.error().text(), "paths must be an array of strings");
  }
  // A second key shows that the message takes its name from the argument and is not fixed to
  // "paths".
  auto other = stringSliceValue(base::Json::object({{"checks", "all"}}), "checks");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().text(), "checks must be an array of strings");
}

// The output is compared byte for byte, while the data is parsed first, so spacing and key order
// in its text do not matter.
struct ResultCase {
  std::string value;  // JSON text
  std::string output;
  std::string data;  // JSON text of the expected data
};

TEST(StructuredResultTest, OutputIsIndentedCanonicalJson) {
  const std::vector<ResultCase> cases = {
      {R"([1, "a"])", "[\n  1,\n  \"a\"\n]", R"({"result": [1, "a"]})"},
      {R"({"b": 1, "a": {"z": [], "y": "<x>&"}})",
       "{\n  \"a\": {\n    \"y\": \"\\u003cx\\u003e\\u0026\",\n    \"z\": []\n  },\n  \"b\": 1\n}",
       R"({"b": 1, "a": {"z": [], "y": "<x>&"}})"},
      {R"("text")", "\"text\"", R"({"result": "text"})"},
      {"null", "null", R"({"result": null})"},
      {"1048576", "1048576", R"({"result": 1048576})"},
      {"{}", "{}", "{}"},
      {"[]", "[]", R"({"result": []})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto value = base::parseJson(c.value);
    auto data = base::parseJson(c.data);
    ASSERT_TRUE(value.ok() && data.ok());
    // Fields not set here keep their defaults, so the comparison with a successful result also
    // expects no error text.
    pluginsdk::ToolResult expected;
    expected.Success = true;
    expected.Output = c.output;
    expected.Data = *data;
    EXPECT_EQ(structuredResult(*value), expected);
  }
}

TEST(StructuredResultTest, UnencodableValueFailsWithoutOutputOrData) {
  for (const auto& [number, message] : std::vector<std::pair<double, std::string>>{
           {std::numeric_limits<double>::quiet_NaN(), "json: unsupported value: NaN"},
           {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"}}) {
    // The bad number sits two levels down, next to a member that encodes without trouble. An
    // encoder has probably written some text by the time it reaches the number, and that part must
    // not show up in Output.
    base::Json value = base::Json::object({{"ok", 1.0}, {"ratio", base::Json::array({number})}});
    pluginsdk::ToolResult expected;
    expected.Success = false;
    expected.Error = message;
    EXPECT_EQ(structuredResult(value), expected);
  }
}

}  // namespace
}  // namespace devtools
