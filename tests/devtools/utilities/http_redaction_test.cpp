// URL parsing and writing, URL and header redaction, and header name forms,
// as tables of inputs and the exact texts they must give.
#include "devtools/utilities/http_redaction.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "devtools/utilities/http_url.h"

namespace devtools {
namespace {

struct urlCase {
  std::string input;
  std::optional<std::string> written;  // nullopt: parsing fails
};

TEST(HTTPURLTest, ParseAndWriteOut) {
  const std::vector<urlCase> cases = {
      {"http://example.com/a/b?x=1#top", "http://example.com/a/b?x=1#top"},
      {"HTTP://Example.COM/a", "http://Example.COM/a"},
      {"http://h:8080", "http://h:8080"},
      {"http://h?x=1", "http://h?x=1"},
      {"http://h/p?", "http://h/p?"},
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/a%2Fb", "http://h/a%2Fb"},
      {"http://h/a/../b", "http://h/a/../b"},
      {"http://h/#a b", "http://h/#a%20b"},
      {"http://u:p%40ss@h/", "http://u:p%40ss@h/"},
      {"http://u@h/", "http://u@h/"},
      {"http://[::1]:80/x", "http://[::1]:80/x"},
      {"http://[fe80::1%25en0]/", "http://[fe80::1%25en0]/"},
      {"http://h%C3%A9/", "http://h%C3%A9/"},
      {"http://h/?q=a b", "http://h/?q=a b"},
      {"http://h:port/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://[::1]x/", std::nullopt},
      {"http://h/%zz", std::nullopt},
      {"http://h/%4", std::nullopt},
      {"http://%41/", std::nullopt},
      {"http://a b/", std::nullopt},
      {"http://h/\x01", std::nullopt},
      {"http://h/?q=\x7f", std::nullopt},
      {"http://us er@h/", std::nullopt},
      {":no-scheme", std::nullopt},
      {"a:b/c", "a:b/c"},
      {"1http://h/", std::nullopt},  // a first segment with a colon
  };
  for (const auto& testCase : cases) {
    auto parsed = parseURL(testCase.input);
    if (!testCase.written) {
      EXPECT_FALSE(parsed.ok()) << testCase.input;
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << testCase.input << ": " << parsed.error().text();
    EXPECT_EQ(urlString(*parsed), *testCase.written) << testCase.input;
  }
}

TEST(HTTPURLTest, PartsOfAnAbsoluteURL) {
  auto parsed = parseURL("HTTPS://al%69ce:p%3Aw@Host.example:8443/a%20b/c?x=1&y#frag");
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  EXPECT_EQ(parsed->scheme, "https");
  EXPECT_TRUE(parsed->hasUser);
  EXPECT_EQ(parsed->username, "alice");
  EXPECT_TRUE(parsed->passwordSet);
  EXPECT_EQ(parsed->password, "p:w");
  EXPECT_EQ(parsed->host, "Host.example:8443");
  EXPECT_EQ(parsed->path, "/a b/c");
  EXPECT_EQ(parsed->rawQuery, "x=1&y");
  EXPECT_EQ(parsed->fragment, "frag");

  // Without "//" there is no host, which the request tool refuses.
  for (const char* hostless : {"http:/path", "http:path", "http:", "/path", "mailto:a@b"}) {
    auto url = parseURL(hostless);
    ASSERT_TRUE(url.ok()) << hostless;
    EXPECT_TRUE(url->host.empty()) << hostless;
  }
}

TEST(HTTPURLTest, QueryDecodingAndEncoding) {
  queryValues values = parseQuery("b=2&a=1&a=0&flag&sp=a+b%21&bad=%zz&semi=1;2&&=v");
  queryValues want = {{"", {"v"}}, {"a", {"1", "0"}}, {"b", {"2"}}, {"flag", {""}}, {"sp", {"a b!"}}};
  EXPECT_EQ(values, want);
  EXPECT_EQ(encodeQuery(values), "=v&a=1&a=0&b=2&flag=&sp=a+b%21");
  EXPECT_EQ(queryEscape("a b/c?d=e&f~g-h_i.j"), "a+b%2Fc%3Fd%3De%26f~g-h_i.j");
  EXPECT_EQ(queryEscape("\xc3\xa9"), "%C3%A9");
}

struct redactionCase {
  std::string input;
  std::string shown;
};

TEST(RedactedHTTPURLTest, Table) {
  const std::vector<redactionCase> cases = {
      {"http://user:pass@h.example/p?api_key=abc&page=2", "http://h.example/p?api_key=%5Bredacted%5D&page=2"},
      {"http://u@h:8080/", "http://h:8080/"},
      {"https://h/p?b=2&a=1&a=0", "https://h/p?a=1&a=0&b=2"},
      {"http://h/?X-Amz-Signature=s&AccessToken=t&client_secret=c&passwordHint=x&monkey=1&q=a+b",
       "http://h/?AccessToken=%5Bredacted%5D&X-Amz-Signature=%5Bredacted%5D&client_secret=%5Bredacted%5D"
       "&monkey=%5Bredacted%5D&passwordHint=%5Bredacted%5D&q=a+b"},
      {"http://h/?token=1&token=2", "http://h/?token=%5Bredacted%5D"},
      {"http://h/p", "http://h/p"},
      {"http://h/p?", "http://h/p?"},
      {"http://h/a%2Fb?x=%41", "http://h/a%2Fb?x=A"},
      {"http://h/?flag&x=1", "http://h/?flag=&x=1"},
      // Malformed pairs are dropped, never shown.
      {"http://h/?token=a;b&x=1", "http://h/?x=1"},
      {"http://h/?%zz=1&ok=2", "http://h/?ok=2"},
      {"http://h/?secret=%zz", "http://h/"},
      {"http://[::1]:8080/x?key=1", "http://[::1]:8080/x?key=%5Bredacted%5D"},
      // KELVIN SIGN lowers to "k".
      {"http://h/?\xE2\x84\xAA" "EY=1", "http://h/?%E2%84%AAEY=%5Bredacted%5D"},
      {"http://h/p#section", "http://h/p#section"},
      {"http://h/p#a=1", "http://h/p#a=1"},
      {"http://h/cb#access_token=abc&state=xyz", "http://h/cb#access_token=%5Bredacted%5D&state=xyz"},
  };
  for (const auto& testCase : cases) {
    auto parsed = parseURL(testCase.input);
    ASSERT_TRUE(parsed.ok()) << testCase.input << ": " << parsed.error().text();
    EXPECT_EQ(redactedHTTPURL(*parsed), testCase.shown) << testCase.input;
  }
}

TEST(RedactedHTTPURLTest, LeavesTheParsedURLAlone) {
  auto parsed = parseURL("http://u:p@h/?api_key=abc");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(redactedHTTPURL(*parsed), "http://h/?api_key=%5Bredacted%5D");
  EXPECT_EQ(urlString(*parsed), "http://u:p@h/?api_key=abc");
}

TEST(SensitiveHTTPHeaderTest, Table) {
  struct headerCase {
    std::string name;
    bool sensitive;
  };
  const std::vector<headerCase> cases = {
      {"Authorization", true},  {"proxy-authorization", true}, {"Cookie", true},      {"SET-COOKIE", true},
      {" set-cookie\t", true},  {"Api-Key", true},             {"x-api-key", true},   {"Content-Type", false},
      {"Cookie2", false},       {"X-Api-Keys", false},         {"authorization-x", false},
      {"Set Cookie", false},    {"", false},                   {"X-Auth-Token", false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(sensitiveHTTPHeader(testCase.name), testCase.sensitive) << testCase.name;
  }
}

TEST(CanonicalHeaderKeyTest, Table) {
  struct keyCase {
    std::string name;
    std::string canonical;
  };
  const std::vector<keyCase> cases = {
      {"content-type", "Content-Type"}, {"x-api-KEY", "X-Api-Key"}, {"ETAG", "Etag"},
      {"www-authenticate", "Www-Authenticate"}, {"x_y", "X_y"},      {"a-", "A-"},
      {"1abc", "1abc"},                 {"-x", "-X"},               {"foo bar", "foo bar"},
      {"", ""},                         {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(canonicalHeaderKey(testCase.name), testCase.canonical) << testCase.name;
  }
}

}  // namespace
}  // namespace devtools
