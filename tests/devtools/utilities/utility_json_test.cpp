// The "json" domain: the canonical writer's numbers, escapes and key order,
// and documents at the limits: 16 MiB, the nesting bound, and nesting that
// would make the indented form explode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/utilities/utility_test_support.h"

namespace devtools {
namespace {

using testing::callUtility;
using testing::errorOf;
using testing::outputOf;
using testing::recordOf;

TEST(JsonUtilityTest, MinifyWritesTheCanonicalForm) {
  struct Case {
    std::string input;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"1.0", "1"},
      {"-0", "-0"},
      {"1e21", "1e+21"},
      {"1e20", "100000000000000000000"},
      {"0.000001", "0.000001"},
      {"0.0000001", "1e-7"},
      // A number a double would change is written as given.
      {"12345678901234567890", "12345678901234567890"},
      {"[9007199254740993]", "[9007199254740993]"},
      {"123456789012345678", "123456789012345678"},
      {"12345678901234567890123", "12345678901234567890123"},
      {"{\"b\":0.10000000000000000001,\"a\":1.0}", "{\"a\":1,\"b\":0.10000000000000000001}"},
      {"0.1", "0.1"},
      {"\"\\u003c\\/\\u00e9\\u2028\"", "\"\\u003c/\xC3\xA9\\u2028\""},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"\"tab\\tnl\\nctl\\u0001\"", "\"tab\\tnl\\nctl\\u0001\""},
      {"{\"b\":1,\"a\":2,\"B\":3,\"\":4}", "{\"\":4,\"B\":3,\"a\":2,\"b\":1}"},
      {"{\"a\":1,\"a\":2}", "{\"a\":2}"},  // the last duplicate wins
      {" \n[ true ,false,null ]\t", "[true,false,null]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outputOf(callUtility("json", "minify", c.input)), c.want);
  }
}

TEST(JsonUtilityTest, FormatKeepsEveryNumbersValue) {
  struct Case {
    std::string input;
    std::string want;
  };
  const std::vector<Case> cases = {
      {R"({"id":123456789012345678,"n":[1.0,1e2,0.1]})",
       "{\n  \"id\": 123456789012345678,\n  \"n\": [\n    1,\n    100,\n    0.1\n  ]\n}"},
      {"[12345678901234567890123, -9007199254740993]", "[\n  12345678901234567890123,\n  -9007199254740993\n]"},
      {"1.0000000000000000000001", "1.0000000000000000000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outputOf(callUtility("json", "format", c.input)), c.want);
  }
}

TEST(JsonUtilityTest, InvalidTextIsAnErrorForEveryOperation) {
  const std::vector<std::string> invalid = {
      "", "{", "[1,]", "{'a':1}", "NaN", "1e400", "01", "[1] [2]", "\xEF\xBB\xBF{}", "{\"a\" 1}",
  };
  for (const std::string& input : invalid) {
    for (const char* operation : {"format", "minify", "validate", "bogus"}) {
      SCOPED_TRACE(input + " / " + operation);
      std::string text = errorOf(callUtility("json", operation, input));
      EXPECT_EQ(text.rfind("invalid JSON: ", 0), 0u) << text;
      EXPECT_GT(text.size(), std::string("invalid JSON: ").size());
    }
  }
}

TEST(JsonUtilityTest, UndecodableStringsAreReadAsReplacementCharacters) {
  // Bytes that are not UTF-8 and lone surrogate escapes read as U+FFFD, as
  // the decoder the wire format comes from reads them.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string operation;
    std::string input;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"minify", "[\"a\xff\xc3\"]", "[\"a" + fffd + fffd + "\"]"},
      {"format", "[\"a\xff\xc3\"]", "[\n  \"a" + fffd + fffd + "\"\n]"},
      {"minify", R"({"\ud800":"x\udc00y"})", "{\"" + fffd + "\":\"x" + fffd + "y\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation + " " + c.input);
    EXPECT_EQ(outputOf(callUtility("json", c.operation, c.input)), c.want);
  }
  EXPECT_EQ(recordOf(callUtility("json", "validate", R"(["\ud800"])"))["valid"], true);
}

// n arrays, one inside the other, around a zero.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); }

TEST(JsonUtilityTest, NestingIsBoundedNotRecursive) {
  // The parser refuses documents deeper than 10000 levels before building
  // them, so no walk over them can run out of stack.
  EXPECT_EQ(errorOf(callUtility("json", "validate", nestedArrays(10001))), "invalid JSON: exceeded max depth");
  EXPECT_EQ(errorOf(callUtility("json", "minify", nestedArrays(1000000))), "invalid JSON: exceeded max depth");

  // At the bound the document is accepted and written back compactly.
  const std::string deepest = nestedArrays(10000);
  EXPECT_EQ(recordOf(callUtility("json", "validate", deepest))["valid"], true);
  EXPECT_EQ(outputOf(callUtility("json", "minify", deepest)), deepest);
  // Indented, though, it would need about 2 * 10000^2 bytes of indentation.
  EXPECT_EQ(errorOf(callUtility("json", "format", deepest)), "formatted JSON would exceed 67108864 bytes");

  // Moderate depth formats normally.
  base::Json formatted = outputOf(callUtility("json", "format", nestedArrays(1000)));
  ASSERT_TRUE(formatted.is_string());
  auto reparsed = base::parseJson(formatted.get<std::string>());
  ASSERT_TRUE(reparsed.ok());
  EXPECT_EQ(*reparsed, *base::parseJson(nestedArrays(1000)));
}

TEST(JsonUtilityTest, IndentationBombsAreRefusedBeforeWriting) {
  // Many small but deep members: 80 KB of input whose indented form would
  // be 80 MB of blanks.
  std::string doc = "[";
  for (int i = 0; i < 40; ++i) doc += (i ? "," : "") + nestedArrays(1000);
  doc += "]";
  EXPECT_EQ(errorOf(callUtility("json", "format", doc)), "formatted JSON would exceed 67108864 bytes");
  EXPECT_EQ(errorOf(callUtility("json", "pretty", doc)), "formatted JSON would exceed 67108864 bytes");
  EXPECT_TRUE(outputOf(callUtility("json", "minify", doc)).is_string());
}

// A realistic document of about `bytes` bytes: records with text, numbers,
// flags, nulls and nested lists.
std::string largeDocument(std::size_t bytes) {
  std::string doc = "[";
  for (int i = 0; doc.size() < bytes; ++i) {
    if (i > 0) doc += ',';
    doc += "{\"id\":" + std::to_string(i) + ",\"name\":\"item <" + std::to_string(i) +
           "> & more\",\"score\":" + std::to_string(i) + ".25,\"tags\":[\"a\",\"b\",null],\"ok\":true," +
           "\"nested\":{\"z\":[1,2,{\"k\":\"v\"}],\"a\":-1e-9}}";
  }
  doc += "]";
  return doc;
}

TEST(JsonUtilityTest, SixteenMebibyteDocument) {
  const std::string doc = largeDocument(16 * 1024 * 1024 - 4096);
  auto original = base::parseJson(doc);
  ASSERT_TRUE(original.ok());
  for (const char* operation : {"format", "minify"}) {
    SCOPED_TRACE(operation);
    base::Json output = outputOf(callUtility("json", operation, doc));
    ASSERT_TRUE(output.is_string());
    auto reparsed = base::parseJson(output.get<std::string>());
    ASSERT_TRUE(reparsed.ok()) << reparsed.error().text();
    EXPECT_EQ(*reparsed, *original);
    // Keys come out sorted and the HTML characters escaped.
    EXPECT_NE(output.get<std::string>().find("\\u003c0\\u003e \\u0026 more"), std::string::npos);
    EXPECT_EQ(output.get<std::string>().find('<'), std::string::npos);
  }
  EXPECT_EQ(recordOf(callUtility("json", "validate", doc))["valid"], true);
}

}  // namespace
}  // namespace devtools
