// The "url" domain's parser: the record of each kind of reference, query
// parameters as lists, and the parser's errors for malformed URLs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/utilities/utility_test_support.h"

namespace devtools {
namespace {

using testing::callUtility;
using testing::errorOf;
using testing::outputOf;

struct ParseCase {
  std::string input;
  std::string scheme;
  std::string host;
  std::string path;
  std::string query;  // JSON text
  std::string fragment;
};

TEST(UrlUtilityTest, ParseRecords) {
  const std::vector<ParseCase> cases = {
      {"https://user:pa%20ss@Example.com:8443/a%20b/c+d?q=1&q=2&x=%2F&flag&sp=a+b#frag%21+x", "https",
       "Example.com:8443", "/a b/c+d", R"({"flag": [""], "q": ["1", "2"], "sp": ["a b"], "x": ["/"]})", "frag!+x"},
      {"HTTP://h", "http", "h", "", "{}", ""},
      {"http://h/?", "http", "h", "/", "{}", ""},
      {"http://h/#", "http", "h", "/", "{}", ""},
      {"http://h/a?b?c=d", "http", "h", "/a", R"({"b?c": ["d"]})", ""},
      {"mailto:someone@example.com?subject=hi", "mailto", "", "", R"({"subject": ["hi"]})", ""},
      {"/relative/path?a=b", "", "", "/relative/path", R"({"a": ["b"]})", ""},
      {"relative", "", "", "relative", "{}", ""},
      {"//host/p", "", "host", "/p", "{}", ""},
      {"///p", "", "", "///p", "{}", ""},
      {"file:///etc/hosts", "file", "", "/etc/hosts", "{}", ""},
      {"*", "", "", "*", "{}", ""},
      {"http://[::1]:8080/x", "http", "[::1]:8080", "/x", "{}", ""},
      {"http://[fe80::1%25en0]/", "http", "[fe80::1%en0]", "/", "{}", ""},
      {"http://%C3%BC.example/", "http", "\xC3\xBC.example", "/", "{}", ""},
      {"http://h:/", "http", "h:", "/", "{}", ""},
      // Bytes outside ASCII may stand in a host as they are.
      {"http://h\xff/", "http", "h\xff", "/", "{}", ""},
      // Pairs with a semicolon or a bad escape are left out.
      {"http://h/?a=1;b=2&c=3&d=%zz&e=%41", "http", "h", "/", R"({"c": ["3"], "e": ["A"]})", ""},
      {"http://h/?a+b=c+d&&=x", "http", "h", "/", R"({"": ["x"], "a b": ["c d"]})", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto query = base::parseJson(c.query);
    ASSERT_TRUE(query.ok());
    base::Json want = base::Json::object(
        {{"scheme", c.scheme}, {"host", c.host}, {"path", c.path}, {"query", *query}, {"fragment", c.fragment}});
    EXPECT_EQ(outputOf(callUtility("url", "parse", c.input)), want);
  }
}

TEST(UrlUtilityTest, ParseErrors) {
  struct Case {
    std::string input;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"http://[::1", "parse \"http://[::1\": missing ']' in host"},
      {":foo", "parse \":foo\": missing protocol scheme"},
      {"1a:b/c", "parse \"1a:b/c\": first path segment in URL cannot contain colon"},
      {"http://h:port/", "parse \"http://h:port/\": invalid port \":port\" after host"},
      {"http://[::1]x/", "parse \"http://[::1]x/\": invalid port \"x\" after host"},
      {"http://a b/", "parse \"http://a b/\": invalid character \" \" in host name"},
      {"http://%41.com/", "parse \"http://%41.com/\": invalid URL escape \"%41\""},
      {"http://h/%zz", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"http://h/a\tb", "parse \"http://h/a\\tb\": net/url: invalid control character in URL"},
      {"http://us er@h/", "parse \"http://us er@h/\": net/url: invalid userinfo"},
      {"http://u%zz@h/", "parse \"http://u%zz@h/\": invalid URL escape \"%zz\""},
      // A bad fragment is reported with the whole text.
      {"http://h/#%zz", "parse \"http://h/#%zz\": invalid URL escape \"%zz\""},
      // Only the part before the fragment is reported for the rest.
      {"http://h/%zz#f", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(errorOf(callUtility("url", "parse", c.input)), c.want);
  }
}

TEST(UrlUtilityTest, EncodeDecodeRoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // Keep the ends free of white space, which the input reader trims.
  const std::string input = "x" + all + "x";
  base::Json encoded = outputOf(callUtility("url", "encode", input));
  ASSERT_TRUE(encoded.is_string());
  for (char c : encoded.get<std::string>()) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || c == '+';
    EXPECT_TRUE(allowed) << c;
  }
  EXPECT_EQ(outputOf(callUtility("url", "decode", encoded.get<std::string>())), input);
  EXPECT_EQ(outputOf(callUtility("url", "decode", "%e2%82%ac%2b")), "\xE2\x82\xAC+");
}

}  // namespace
}  // namespace devtools
