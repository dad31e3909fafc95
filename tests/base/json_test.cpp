// Tests for parseJson and the canonical JSON writer.
#include "base/json.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace base {
namespace {

// Covers both directions of the JSON code: parsing with its limits and error texts, then writing
// strings, numbers and whole values in compact and indented form. The two are joined by round
// trips over generated documents, where text must parse back to an equal value and encode again to
// the same text. Parsed numbers are doubles throughout these tests, which is why many expected
// numbers show rounding. The encoded helper reports a failed encode and returns an empty string so
// that the calling test can go on.
std::string encoded(const Json& value) {
  auto result = encodeJson(value);
  EXPECT_TRUE(result.ok()) << result.error().text();
  return result.ok() ? *result : std::string();
}

// nested(3, '[', ']') gives "[[[]]]", so depth counts the brackets that are open at the innermost
// point.
std::string nested(int depth, char open, char close) {
  return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

// ---- parsing ----

TEST(ParseJsonTest, EveryNumberBecomesADouble) {
  struct Case {
    const char* text;
    double want;
  };
  // The large integers show the rounding. 18446744073709551615 is 2^64-1, and doubles just below
  // 2^64 are 2048 apart, so the nearest one is 2^64 itself.
  const Case cases[] = {
      {"0", 0.0},
      {"42", 42.0},
      {"-7", -7.0},
      {"1.5", 1.5},
      {"1e3", 1000.0},
      {"9007199254740993", 9007199254740992.0},  // 2^53+1 rounds to even
      {"18446744073709551615", 18446744073709551616.0},
      {"-9223372036854775808", -9223372036854775808.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& c : cases) {
    auto parsed = parseJson(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().text();
    EXPECT_TRUE(parsed->is_number_float()) << c.text;
    EXPECT_EQ(parsed->get<double>(), c.want) << c.text;
  }
}

TEST(ParseJsonTest, NegativeZeroKeepsItsSign) {
  for (const char* text : {"-0", "-0.0", "-0e5"}) {
    auto parsed = parseJson(text);
    ASSERT_TRUE(parsed.ok()) << text;
    // An integer zero has no sign, so the value must already be stored as a double before signbit
    // can tell anything. Comparing with == would not help, since -0.0 equals 0.0.
    ASSERT_TRUE(parsed->is_number_float());
    EXPECT_TRUE(std::signbit(parsed->get<double>())) << text;
  }
}

TEST(ParseJsonTest, NestedNumbersAreDoublesToo) {
  auto parsed = parseJson(R"( {"a": [1, {"b": 2}], "c": true, "d": null, "e": "x"} )");
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  EXPECT_TRUE((*parsed)["a"][0].is_number_float());
  EXPECT_TRUE((*parsed)["a"][1]["b"].is_number_float());
  EXPECT_EQ((*parsed)["c"], Json(true));
  EXPECT_TRUE((*parsed)["d"].is_null());
  EXPECT_EQ((*parsed)["e"], Json("x"));
}

TEST(ParseJsonTest, DuplicateKeyKeepsTheLastValue) {
  auto parsed = parseJson(R"({"a":1,"a":{"b":2}})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(encoded(*parsed), R"({"a":{"b":2}})");
}

TEST(ParseJsonTest, DepthLimit) {
  for (auto brackets : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
    // Named copies: clang 14 cannot capture structured bindings.
    const char open = brackets.first;
    const char close = brackets.second;
    // Builds a document exactly depth levels deep. For objects the innermost "{}" is one level and
    // each wrapper adds another: build(3) is {"a":{"a":{}}}.
    auto build = [&](int depth) {
      if (open == '[') return nested(depth, '[', ']');
      std::string text;
      for (int i = 0; i < depth - 1; ++i) text += R"({"a":)";
      text += "{}";
      text += std::string(static_cast<std::size_t>(depth - 1), '}');
      return text;
    };
    auto atLimit = parseJson(build(maxJsonDepth));
    ASSERT_TRUE(atLimit.ok()) << open << ": " << atLimit.error().text();
    // Encoding the deepest accepted document shows that the writer handles the same depth as the
    // parser.
    auto back = encodeJson(*atLimit);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, build(maxJsonDepth));

    // One level more must fail, which fixes the limit as inclusive.
    auto beyond = parseJson(build(maxJsonDepth + 1));
    ASSERT_FALSE(beyond.ok()) << close;
    EXPECT_EQ(beyond.error().text(), "exceeded max depth");
  }
}

TEST(ParseJsonTest, TruncatedInputIsUnexpectedEnd) {
  const char* cases[] = {"", "   \n", "[", "[1,", "[1", "{", R"({"a")", R"({"a":)", R"({"a":1)",
                         R"("abc)", "tru", "nul", "1.", "-", "1e", R"("\u12)", "\"\xC3"};
  for (const char* text : cases) {
    auto parsed = parseJson(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().kind(), ErrorKind::unexpectedEndOfInput) << text << ": " << parsed.error().text();
    EXPECT_EQ(parsed.error().text(), "unexpected end of JSON input");
  }
}

TEST(ParseJsonTest, MalformedInputIsAPlainError) {
  // None of these could be completed by adding more text: trailing values, comments, a leading
  // zero or plus sign, numbers too large for a double, and a byte order mark.
  const char* cases[] = {
      "1 2",          "{} x",       "[1,]",        "[1}",   "{\"a\" 1}", "// c\n1", "/* c */ 1",
      "01",           "+1",         ".5",          "'a'",   "nan",       "Infinity", "{a:1}",
      "\"a\tb\"",     "1e400",      "-1e400",      "\xEF\xBB\xBF{}",
  };
  for (const char* text : cases) {
    // Declared outside the macro because the result is needed after it; the Json() is only a
    // starting value to assign over.
    Result<Json> parsed = Json();
    EXPECT_NO_THROW(parsed = parseJson(text)) << text;
    ASSERT_FALSE(parsed.ok()) << text;
    const std::string& message = parsed.error().text();
    EXPECT_NE(parsed.error().kind(), ErrorKind::unexpectedEndOfInput) << text;
    EXPECT_FALSE(message.empty());
    // The JSON library puts this tag in front of its exception texts. Messages must arrive without
    // it, with no closing full stop and no leading capital, so they can be embedded in longer
    // ones.
    EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;
    EXPECT_NE(message.back(), '.') << message;
    // The cast is required because isupper is undefined for negative values other than EOF, and a
    // plain char may be negative.
    EXPECT_FALSE(std::isupper(static_cast<unsigned char>(message.front()))) << message;
  }
}

TEST(ParseJsonTest, MessagesNameTheProblem) {
  auto trailing = parseJson("{} x");
  ASSERT_FALSE(trailing.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test. The x is the
  // fourth character of "{} x", hence column 4.
  EXPECT_EQ(trailing.error().text().rfind("parse error at line 1, column 4", 0), 0u) << trailing.error().text();
  auto overflow = parseJson("[1e400]");
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error().text(), "number overflow parsing '1e400'");
}

TEST(ParseJsonTest, SurroundingWhiteSpaceIsAllowed) {
  auto parsed = parseJson(" \t\r\n[true]\n ");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, Json::array({true}));
}

// ---- writing ----

TEST(JsonStringTest, Escapes) {
  struct Case {
    std::string in;
    std::string want;
  };
  // JSON itself would allow <, >, &, U+2028 and U+2029 to stand raw, but the writer escapes them.
  // DEL and the slash stay as they are.
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"", R"("")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x1f\x0b", R"("\u0001\u001f\u000b")"},
      {"\x7f", "\"\x7f\""},
      {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xE2\x80\xA8 \xE2\x80\xA9", R"("\u2028 \u2029")"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},  // neighbours stay raw
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD passes through
      {"a/b", R"("a/b")"},
  };
  for (const auto& c : cases) {
    // appendJsonString adds to whatever the string already holds, so each case needs a fresh one.
    std::string out;
    appendJsonString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(JsonStringTest, InvalidUtf8BecomesReplacementPerByte) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"\x80", R"("\ufffd")"},                                   // lone continuation byte
      {"a\xBF" "b", R"("a\ufffdb")"},                              // continuation inside ASCII
      {"\xC3", R"("\ufffd")"},                                   // truncated two-byte
      {"\xE2\x82", R"("\ufffd\ufffd")"},                         // truncated three-byte
      {"\xE2\x82" "x", R"("\ufffd\ufffdx")"},                      // broken three-byte
      {"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},               // truncated four-byte
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                         // overlong "/"
      {"\xC1\xBF", R"("\ufffd\ufffd")"},                         // overlong
      {"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},               // overlong three-byte
      {"\xF0\x80\x80\xAF", R"("\ufffd\ufffd\ufffd\ufffd")"},     // overlong four-byte
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},               // surrogate U+D800
      {"\xED\xBF\xBF", R"("\ufffd\ufffd\ufffd")"},               // surrogate U+DFFF
      {"\xED\x9F\xBF", "\"\xED\x9F\xBF\""},                      // U+D7FF is fine
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},     // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},              // U+10FFFF is fine
      {"\xF5\xF8\xFF", R"("\ufffd\ufffd\ufffd")"},               // never valid
      {"\xC3\xA9\xA9", "\"\xC3\xA9\\ufffd\""},                   // extra continuation
  };
  for (const auto& c : cases) {
    std::string out;
    appendJsonString(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonNumberTest, CanonicalForms) {
  struct Case {
    double value;
    const char* want;
  };
  // Plain decimals are used from 1e-6 up to but not including 1e21, and exponents outside that
  // range. So 0.000001 stays plain while 1e-7 does not, and exponents carry no padding zero.
  // Digits are the shortest that read back to the same double, which is why 0.1 + 0.2 needs
  // seventeen of them.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-1, "-1"},
      {1.5, "1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789, "123456789"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {0.0000012345, "0.0000012345"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {1e-100, "1e-100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {9007199254740993.0, "9007199254740992"},
      {590295810358705651712.0, "590295810358705700000"},  // 2^69: shortest digits, not exact ones
      {123456.789, "123456.789"},
      {-0.5, "-0.5"},
  };
  for (const auto& c : cases) {
    std::string out;
    Error err = appendJsonNumber(out, c.value);
    // An Error tests true when it holds a failure, so false means the number was written.
    EXPECT_FALSE(err) << err.text();
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonNumberTest, NonFiniteIsRefused) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(appendJsonNumber(out, c.value).text(), c.want);
    // A bad number deep inside a value fails the whole encode, with the same text as the direct
    // call and no path to the element.
    auto whole = encodeJson(Json{{"a", Json::array({1.0, c.value})}});
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error().text(), c.want);
    auto indented = encodeJsonIndent(Json::array({c.value}));
    ASSERT_FALSE(indented.ok());
    EXPECT_EQ(indented.error().text(), c.want);
  }
}

TEST(JsonWriterTest, KeepsTheFirstErrorAndIgnoresLaterWrites) {
  std::string out;
  JsonWriter writer(out);
  writer.beginArray();
  writer.number(1);
  writer.number(-std::numeric_limits<double>::infinity());
  // Taken after the refused number, so the later comparison covers only what the following calls
  // add, not what the failing call itself may have left behind.
  std::string before = out;
  writer.number(std::numeric_limits<double>::quiet_NaN());
  writer.string("later");
  writer.endArray();
  // Still -Inf: the NaN written afterwards must not replace the first error.
  EXPECT_EQ(writer.error().text(), "json: unsupported value: -Inf");
  EXPECT_EQ(out, before);
}

TEST(EncodeJsonTest, ObjectKeysInByteOrder) {
  // Bytes compare as unsigned values: B is 0x42, _ is 0x5F, a is 0x61, and the two-byte character
  // starting with 0xC3 goes last. The empty key comes first, and "a" precedes "a0" because it is
  // its prefix.
  Json value = {{"b", 1}, {"a", 2}, {"B", 3}, {"\xC3\xA9", 4}, {"", 5}, {"a0", 6}, {"_", 7}};
  EXPECT_EQ(encoded(value), "{\"\":5,\"B\":3,\"_\":7,\"a\":2,\"a0\":6,\"b\":1,\"\xC3\xA9\":4}");
}

TEST(EncodeJsonTest, EveryKindOfValue) {
  // A braced list whose elements are all pairs starting with a string becomes an object, so real
  // arrays are spelled Json::array. The unsigned 2^64-1 is written in the form of a double, as
  // 18446744073709552000.
  Json value = {{"s", "x<y"}, {"t", true}, {"f", false}, {"n", nullptr}, {"i", 7},
                {"u", 18446744073709551615ull}, {"d", 2.5}, {"l", Json::array({1, "a", Json::object()})}};
  EXPECT_EQ(encoded(value),
            R"({"d":2.5,"f":false,"i":7,"l":[1,"a",{}],"n":null,"s":"x\u003cy","t":true,)"
            R"("u":18446744073709552000})");
  // Binary values have no JSON form, so encoding reports an error instead of inventing one.
  auto binary = encodeJson(Json::binary({1, 2}));
  EXPECT_FALSE(binary.ok());
}

TEST(EncodeJsonTest, IndentedForm) {
  struct Case {
    Json value;
    const char* want;
  };
  // Empty containers stay on one line even when nested, and others put one element per line with
  // two spaces for each level.
  const Case cases[] = {
      {Json::object(), "{}"},
      {Json::array(), "[]"},
      {Json(3), "3"},
      {Json{{"a", Json::object()}, {"b", Json::array()}}, "{\n  \"a\": {},\n  \"b\": []\n}"},
      {Json::array({1, Json::array({2, 3}), Json{{"k", "v"}}}),
       "[\n  1,\n  [\n    2,\n    3\n  ],\n  {\n    \"k\": \"v\"\n  }\n]"},
      {Json{{"z", Json{{"y", Json::array({nullptr})}}}, {"a", true}},
       "{\n  \"a\": true,\n  \"z\": {\n    \"y\": [\n      null\n    ]\n  }\n}"},
  };
  for (const auto& c : cases) {
    auto out = encodeJsonIndent(c.value);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, c.want);
  }
}

TEST(JsonWriterTest, RecordsWriteKeysInTheirOwnOrder) {
  // The same calls run in both modes, so the indent flag may change only white space.
  for (bool indent : {false, true}) {
    std::string out;
    JsonWriter writer(out, indent);
    writer.beginObject();
    writer.key("zeta");
    writer.string("a&b");
    writer.key("alpha");
    writer.beginArray();
    writer.number(1e21);
    writer.boolean(false);
    writer.endArray();
    writer.key("list");
    writer.stringList({"x", "y"});
    writer.key("none");
    // An empty list written through stringList is null, not []; an empty array needs beginArray
    // and endArray.
    writer.stringList({});
    writer.key("generic");
    // Keys written by hand keep their call order, but this generic value sorts its own, so a comes
    // before b.
    writer.value(Json{{"b", 1}, {"a", Json::array()}});
    writer.key("empty");
    writer.beginObject();
    writer.endObject();
    writer.key("null");
    writer.null();
    writer.endObject();
    EXPECT_FALSE(writer.error());
    const char* want = indent ? "{\n  \"zeta\": \"a\\u0026b\",\n  \"alpha\": [\n    1e+21,\n    false\n  ],\n"
                                "  \"list\": [\n    \"x\",\n    \"y\"\n  ],\n  \"none\": null,\n"
                                "  \"generic\": {\n    \"a\": [],\n    \"b\": 1\n  },\n  \"empty\": {},\n"
                                "  \"null\": null\n}"
                              : R"({"zeta":"a\u0026b","alpha":[1e+21,false],"list":["x","y"],"none":null,)"
                                R"("generic":{"a":[],"b":1},"empty":{},"null":null})";
    EXPECT_EQ(out, want);
  }
}

// ---- round trip ----

// Random documents built from a fixed seed: strings mix plain ASCII, escapes,
// separators and multi-byte characters; numbers cover many magnitudes.
class DocumentMaker {
 public:
  // The engine's sequence for a seed is fixed by the standard, while the distributions are left to
  // each library. A seed therefore repeats its documents on one library but may give others
  // elsewhere.
  explicit DocumentMaker(unsigned seed) : rng_(seed) {}

  // depth bounds the recursion: at 0 only kinds 0 to 4 can be picked, none of which contains
  // another value. Text has two of the kinds and so turns up twice as often as any other scalar.
  Json make(int depth) {
    int kind = pick(depth > 0 ? 7 : 5);
    switch (kind) {
      case 0: return nullptr;
      case 1: return pick(2) == 0;
      case 2: return number();
      case 3:
      case 4: return text();
      case 5: {
        Json list = Json::array();
        // pick runs once, in the initialiser, giving 0 to 4 elements; in the condition it would
        // draw a new limit on each pass.
        for (int i = pick(5); i > 0; --i) list.push_back(make(depth - 1));
        return list;
      }
      default: {
        Json map = Json::object();
        // Two equal texts share one key and the later value wins, so the object may end up smaller
        // than the count picked.
        for (int i = pick(5); i > 0; --i) map[text()] = make(depth - 1);
        return map;
      }
    }
  }

 private:
  // The distribution includes both ends, so the result is 0 to n - 1 and n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Returns a double in each case, even for the small integers from -1000 to 999. The parser
  // produces doubles too, so a generated document can be compared directly with its parsed copy.
  double number() {
    switch (pick(4)) {
      case 0: return pick(2000) - 1000;
      case 1: return std::uniform_real_distribution<double>(-1, 1)(rng_);
      // A fraction from 1 to 2 scaled by 2^-1000 to 2^999 spreads values evenly over magnitudes
      // and stays within the finite range.
      case 2: return std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng_), pick(2000) - 1000);
      default: {
        for (;;) {  // any finite bit pattern
          std::uint64_t bits = rng_();
          double value;
          std::memcpy(&value, &bits, sizeof value);
          // Infinities and NaN cannot be written as JSON, so such patterns are drawn again. They
          // make up 1 in 2048 of the patterns, so a repeat is rare.
          if (std::isfinite(value)) return value;
        }
      }
    }
  }

  std::string text() {
    static const char* pieces[] = {"a", "Z", "0", " ", "\"", "\\", "\n", "\t", "" /* NUL */,
                                   "\x1f", "<", ">", "&", "\xC3\xA9", "\xE2\x82\xAC", "\xE2\x80\xA8",
                                   "\xE2\x80\xA9", "\xF0\x9F\x98\x80", "\x7f", "/"};
    std::string out;
    for (int i = pick(8); i > 0; --i) {
      int which = pick(static_cast<int>(std::size(pieces)));
      // Index 8 is the empty entry in pieces. A zero byte would end a C string and append nothing,
      // so it is pushed separately; reordering the table means changing this number.
      if (which == 8) {
        out.push_back('\0');
      } else {
        out += pieces[which];
      }
    }
    return out;
  }

  // Each draw advances this one engine, so adding or moving a draw changes everything generated
  // after it for the same seed.
  std::mt19937_64 rng_;
};

TEST(EncodeJsonTest, RoundTripsGeneratedDocuments) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    DocumentMaker maker(seed);
    Json document = maker.make(5);
    for (bool indent : {false, true}) {
      auto text = indent ? encodeJsonIndent(document) : encodeJson(document);
      ASSERT_TRUE(text.ok()) << text.error().text();
      auto back = parseJson(*text);
      ASSERT_TRUE(back.ok()) << back.error().text() << "\n" << *text;
      // Equality treats -0.0 and 0.0 as the same; the comparison of the re-encoded text below
      // would still tell them apart.
      EXPECT_EQ(*back, document) << *text;
      // Canonical: encoding the parsed value again gives the same text.
      auto again = indent ? encodeJsonIndent(*back) : encodeJson(*back);
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(*again, *text);
    }
  }
}

TEST(EncodeJsonTest, ParsedNumbersReadBackExactly) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t bits = rng();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Random bits may form an infinity or NaN, which the writer refuses.
    if (!std::isfinite(value)) continue;
    std::string out;
    ASSERT_FALSE(appendJsonNumber(out, value));
    auto back = parseJson(out);
    ASSERT_TRUE(back.ok()) << out;
    // Compares bits rather than values, so a lost sign on zero would fail. get_ptr points at the
    // stored double itself, without a conversion in between.
    EXPECT_EQ(std::memcmp(&value, back->get_ptr<const double*>(), sizeof value), 0) << out;
  }
}

}  // namespace
}  // namespace base

namespace {

// The lexer stops at a NUL byte; a document must not end there unnoticed.
TEST(ParseJsonNul, RawNulBytesAreRefusedAnywhere) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after each zero; as plain C strings, "[]\0junk" would shrink to a
  // valid "[]".
  for (const std::string& text : {"[]\0junk"s, "{\"a\":1}\0{"s, "\"a\0b\""s, "\0"s, "1\0"s}) {
    auto parsed = base::parseJson(text);
    EXPECT_FALSE(parsed.ok()) << base::textForm(parsed.ok() ? *parsed : base::Json());
  }
  // Only the raw byte is refused: the escaped form is ordinary JSON.
  EXPECT_TRUE(base::parseJson("\"a\\u0000b\"").ok());
}

}  // namespace
