// Strings the lexer refuses but the wire format's decoder reads as U+FFFD:
// lone surrogate escapes and bytes that are not UTF-8. Everything else that
// is wrong with a text stays an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace base {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(ParseJsonStringsTest, UndecodableStringsReadAsReplacementCharacters) {
  struct Case {
    std::string text;
    Json want;
  };
  const std::vector<Case> cases = {
      // Escapes: a lone half of a surrogate pair is U+FFFD, a pair is its
      // code point, and what follows a lone half is read on its own.
      {R"("\ud800")", fffd},
      {R"("\uDBFF")", fffd},
      {R"("\udc00")", fffd},
      {R"("a\ud800b")", "a" + fffd + "b"},
      {R"("\ud800\udc00")", "\xF0\x90\x80\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
      {R"("\udc00\ud800")", fffd + fffd},
      {R"("\ud800\u0041")", fffd + "A"},
      {R"("\ud800\n")", fffd + "\n"},
      {R"("\"\ud800\\")", "\"" + fffd + "\\"},
      // An escaped backslash is no escape of what follows it.
      {R"("\\ud800")", "\\ud800"},
      // Raw bytes: each byte that starts no valid sequence is one U+FFFD.
      {"\"\xFF\"", fffd},
      {"\"a\xFF\xFE" "b\"", "a" + fffd + fffd + "b"},
      {"\"\xC0\xAF\"", fffd + fffd},                              // overlong
      {"\"\xE2\x82" "a\"", fffd + fffd + "a"},                     // cut short
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},                    // an encoded surrogate
      {"\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},         // beyond U+10FFFF
      {"\"\x80\xC3\xA9\"", fffd + "\xC3\xA9"},                     // valid UTF-8 stays
      // Anywhere a string may stand: keys, arrays, nested objects.
      {R"({"\ud800":1})", Json::object({{fffd, 1.0}})},
      {"[\"\\udfff\", {\"k\": \"x\xFF\"}, \"ok\"]", Json::array({fffd, Json::object({{"k", "x" + fffd}}), "ok"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Json> parsed = parseJson(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_EQ(*parsed, c.want);
  }
}

TEST(ParseJsonStringsTest, TextsThatAreReallyUndecodableStayErrors) {
  struct Case {
    std::string text;
    std::string wantPrefix;  // of the error text
  };
  const std::vector<Case> cases = {
      {R"("\ud80")", "parse error at line 1, column 7"},     // not four hex digits
      {R"("\ud800\x")", "parse error at line 1, column 9"},  // an escape that does not exist
      {"[\xFF]", "parse error at line 1, column 2"},          // not inside a string
      {"\"\xFF\" x", "parse error at line 1, column 7"},      // trailing text after the repair
      {"\"\xFF\tb\"", "parse error at line 1, column"},       // a raw control character
      {"\"\xFF", "unexpected end of JSON input"},
      {R"(["\ud800)", "unexpected end of JSON input"},
      {R"({"a" "\ud800"})", "parse error at line 1, column 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Json> parsed = parseJson(c.text);
    ASSERT_FALSE(parsed.ok()) << textForm(*parsed);
    EXPECT_EQ(parsed.error().text().rfind(c.wantPrefix, 0), 0u) << parsed.error().text();
  }
}

TEST(ParseJsonStringsTest, ReplacedStringsWriteBackAsValidUtf8) {
  Result<Json> parsed = parseJson("{\"b\":\"\\ud800\",\"a\":\"\xFF\"}");
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  Result<std::string> written = encodeJson(*parsed);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, "{\"a\":\"" + fffd + "\",\"b\":\"" + fffd + "\"}");
}

}  // namespace
}  // namespace base
