// run_utility as the agent sees it: one table of calls with the output or
// the error each must give, covering every domain's operations, the
// trimming and lowering of arguments, and every message of the error table.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "devtools/utilities/utility_test_support.h"

namespace devtools {
namespace {

using testing::callUtility;
using testing::errorOf;
using testing::outputOf;
using testing::recordOf;

struct UtilityCase {
  std::string name;
  std::string domain;
  std::string operation;
  std::string input;
  std::string options;                    // JSON text, "" for none
  std::optional<std::string> wantOutput;  // JSON text of "output"
  std::optional<std::string> wantError;   // exact error text
};

// Digests of "abc" and of nothing, from FIPS 180 and RFC 1321.
constexpr char sha256OfAbc[] = "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"";
constexpr char sha256OfNothing[] = "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\"";

const std::vector<UtilityCase> utilityCases = {
    // Input is trimmed before anything else.
    {"hash trims its input", "hash", "sha256", " abc", "", sha256OfAbc, {}},
    {"hash trims line breaks and tabs", "hash", "sha256", "\n\tabc \r\n", "", sha256OfAbc, {}},
    {"hash of empty input", "hash", "sha256", "", "", sha256OfNothing, {}},
    {"hash of blanks is the empty digest", "hash", "sha256", "   ", "", sha256OfNothing, {}},
    {"md5", "hash", "md5", "abc", "", "\"900150983cd24fb0d6963f7d28e17f72\"", {}},
    {"sha1", "hash", "sha1", "abc", "", "\"a9993e364706816aba3e25717850c26c9cd0d89d\"", {}},
    {"sha512", "hash", "SHA512", "abc", "",
     "\"ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f\"",
     {}},

    {"hex encode", "hex", "encode", "abc", "", "\"616263\"", {}},
    {"hex decode", "hex", "decode", "616263", "", "\"abc\"", {}},
    {"hex decode takes upper case", "hex", "decode", "4A4b", "", "\"JK\"", {}},
    {"hex decode of odd length", "hex", "decode", "616", "", {}, "encoding/hex: odd length hex string"},
    {"hex decode of a bad digit", "hex", "decode", "6g", "", {}, "encoding/hex: invalid byte: U+0067 'g'"},
    {"hex bad digit reported before odd length", "hex", "decode", "61z", "", {},
     "encoding/hex: invalid byte: U+007A 'z'"},
    {"hex bad digit that does not print", "hex", "decode", "6\x01", "", {}, "encoding/hex: invalid byte: U+0001"},

    // RFC 4648 section 10 vectors.
    {"base64 encode", "base64", "encode", "abc", "", "\"YWJj\"", {}},
    {"base64 encode one byte", "base64", "encode", "f", "", "\"Zg==\"", {}},
    {"base64 encode two bytes", "base64", "encode", "fo", "", "\"Zm8=\"", {}},
    {"base64 encode six bytes", "base64", "encode", "foobar", "", "\"Zm9vYmFy\"", {}},
    {"base64 decode", "base64", "decode", "Zm9vYmE=", "", "\"fooba\"", {}},
    {"base64 decode with double padding", "base64", "decode", "Zm9vYg==", "", "\"foob\"", {}},
    {"base64 decode skips line breaks", "base64", "decode", "Zm9v\r\nYg==", "", "\"foob\"", {}},
    {"base64 decode without padding", "base64", "decode", "Zm9", "", {}, "illegal base64 data at input byte 0"},
    {"base64 decode of a bad character", "base64", "decode", "Zm9v!", "", {}, "illegal base64 data at input byte 4"},
    {"base64 decode of short padding", "base64", "decode", "Zg=", "", {}, "illegal base64 data at input byte 3"},
    {"base64 decode of padding too early", "base64", "decode", "Z===", "", {}, "illegal base64 data at input byte 1"},
    {"base64 decode of text after padding", "base64", "decode", "Zg==Zg==", "", {},
     "illegal base64 data at input byte 4"},
    {"base64 decode of the URL alphabet", "base64", "decode", "a-_b", "", {}, "illegal base64 data at input byte 1"},

    {"url encode", "url", "encode", "a b&c", "", "\"a+b%26c\"", {}},
    {"url encode keeps unreserved", "url", "encode", "A-z_0.9~", "", "\"A-z_0.9~\"", {}},
    {"url encode of reserved and non-ASCII", "url", "encode", "/?=+\xC3\xA9", "", "\"%2F%3F%3D%2B%C3%A9\"", {}},
    {"url decode", "url", "decode", "a+b%26c", "", "\"a b&c\"", {}},
    {"url decode of a bad escape", "url", "decode", "100%zz", "", {}, "invalid URL escape \"%zz\""},
    {"url decode of a cut escape", "url", "decode", "100%4", "", {}, "invalid URL escape \"%4\""},

    {"json minify sorts keys", "json", "minify", "{\"b\": 1, \"a\": [true, null]}", "",
     "\"{\\\"a\\\":[true,null],\\\"b\\\":1}\"", {}},
    {"json escapes HTML characters", "json", "minify", "\"<a>&\"", "", "\"\\\"\\\\u003ca\\\\u003e\\\\u0026\\\"\"", {}},
    {"json format indents by two", "json", "format", "{\"b\":{\"c\":[1]},\"a\":{}}", "",
     "\"{\\n  \\\"a\\\": {},\\n  \\\"b\\\": {\\n    \\\"c\\\": [\\n      1\\n    ]\\n  }\\n}\"", {}},
    {"json pretty is format", "json", "pretty", "[]", "", "\"[]\"", {}},
    {"json operation is lowered", "json", "FORMAT", "1.0", "", "\"1\"", {}},
    {"json domain is exact", "JSON", "format", "{}", "", {}, "unsupported utility domain \"JSON\""},
    {"json invalid", "json", "format", "{\"a\":", "", {}, "invalid JSON: unexpected end of JSON input"},
    {"json invalid is an error even for validate", "json", "validate", "", "", {},
     "invalid JSON: unexpected end of JSON input"},
    {"json unknown operation", "json", "bogus", "{}", "", {}, "json operation must be format, minify, or validate"},

    {"uuid count zero", "uuid", "generate", "", "{\"count\": 0}", {}, "UUID count must be between 1 and 100"},
    {"uuid count 101", "uuid", "v4", "", "{\"count\": 101}", {}, "UUID count must be between 1 and 100"},
    {"uuid negative count", "uuid", "v4", "", "{\"count\": \"-5\"}", {}, "UUID count must be between 1 and 100"},

    {"time from_unix of text", "time", "from_unix", "soon", "", {},
     "strconv.ParseInt: parsing \"soon\": invalid syntax"},
    {"time from_unix of a fraction", "time", "from_unix", "1.5", "", {},
     "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
    {"time from_unix of nothing", "time", "from_unix", "", "", {}, "strconv.ParseInt: parsing \"\": invalid syntax"},
    {"time from_unix out of range", "time", "from_unix", "9223372036854775808", "", {},
     "strconv.ParseInt: parsing \"9223372036854775808\": value out of range (whole seconds from "
     "-9223372036854775808 to 9223372036854775807)"},
    {"time parse without offset", "time", "parse", "2024-05-06T07:08:09", "", {},
     "parsing time \"2024-05-06T07:08:09\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as \"Z07:00\""},

    {"regex test anchored miss", "regex", "test", "banana", "{\"pattern\": \"^a\"}", "false", {}},
    {"regex test hit", "regex", "test", "banana", "{\"pattern\": \"n(a)\"}", "true", {}},
    {"regex find with groups and limit", "regex", "find", "banana", "{\"pattern\": \"(a)(n)?\", \"limit\": 2}",
     "[[\"an\", \"a\", \"n\"], [\"an\", \"a\", \"n\"]]", {}},
    {"regex find all with an absent group", "regex", "find", "banana", "{\"pattern\": \"(a)(n)?\"}",
     "[[\"an\", \"a\", \"n\"], [\"an\", \"a\", \"n\"], [\"a\", \"a\", \"\"]]", {}},
    {"regex find with limit 0 is null", "regex", "find", "banana", "{\"pattern\": \"a\", \"limit\": 0}", "null", {}},
    {"regex find without a match is null", "regex", "find", "banana", "{\"pattern\": \"x\"}", "null", {}},
    {"regex replace with named groups and dollars", "regex", "replace", "2024-05-06",
     "{\"pattern\": \"(?P<y>\\\\d+)-(?P<m>\\\\d+)-(\\\\d+)\", \"replacement\": \"$3/${m}/$y costs $$1\"}",
     "\"06/05/2024 costs $1\"", {}},
    {"regex without pattern", "regex", "test", "x", "{}", {}, "options.pattern is required"},
    {"regex without pattern and unknown operation", "regex", "bogus", "x", "", {}, "options.pattern is required"},
    {"regex pattern of blanks is missing", "regex", "test", "x", "{\"pattern\": \"   \"}", {},
     "options.pattern is required"},
    {"regex options not an object", "regex", "test", "x", "\"a\"", {}, "options.pattern is required"},
    {"regex unknown operation", "regex", "bogus", "x", "{\"pattern\": \"x\"}", {},
     "regex operation must be test, find, or replace"},

    // The rest of the error table.
    {"base64 unknown operation", "base64", "rot13", "x", "", {}, "base64 operation must be encode or decode"},
    {"hex unknown operation", "hex", "", "x", "", {}, "hex operation must be encode or decode"},
    {"url unknown operation", "url", "join", "x", "", {}, "url operation must be encode, decode, or parse"},
    {"hash unknown operation", "hash", "sha3", "x", "", {}, "hash operation must be md5, sha1, sha256, or sha512"},
    {"uuid unknown operation", "uuid", "v7", "", "", {}, "uuid operation must be generate or v4"},
    {"time unknown operation", "time", "later", "", "", {}, "time operation must be now, parse, or from_unix"},
    {"unknown domain", "yaml", "format", "", "", {}, "unsupported utility domain \"yaml\""},
    {"missing domain", "", "format", "", "", {}, "unsupported utility domain \"\""},
    {"domain quoted with escapes", "a\"b\n", "x", "", "", {}, "unsupported utility domain \"a\\\"b\""},
};

TEST(RunUtilityTest, Table) {
  for (const UtilityCase& c : utilityCases) {
    SCOPED_TRACE(c.name);
    auto outcome = callUtility(c.domain, c.operation, c.input, c.options);
    if (c.wantOutput) {
      auto want = base::parseJson(*c.wantOutput);
      ASSERT_TRUE(want.ok()) << *c.wantOutput;
      EXPECT_EQ(outputOf(outcome), *want);
    } else {
      EXPECT_EQ(errorOf(outcome), c.wantError.value_or("")) << c.name;
    }
  }
}

TEST(RunUtilityTest, JsonParsedBeforeOperationReportsInvalidJson) {
  auto outcome = callUtility("json", "bogus", "nope");
  EXPECT_EQ(errorOf(outcome).rfind("invalid JSON: ", 0), 0u);
}

TEST(RunUtilityTest, RecordNamesTrimmedDomainAndLoweredOperation) {
  auto outcome = callUtility("  hex ", " EnCoDe ", "ab");
  base::Json record = recordOf(outcome);
  EXPECT_EQ(record, base::Json::object({{"domain", "hex"}, {"operation", "encode"}, {"output", "6162"}}));
  // The output text is the record as indented canonical JSON.
  ASSERT_TRUE(outcome.value);
  EXPECT_EQ(outcome.value->Output, "{\n  \"domain\": \"hex\",\n  \"operation\": \"encode\",\n  \"output\": \"6162\"\n}");
}

TEST(RunUtilityTest, ValidateAnswersValidWithoutOutput) {
  base::Json record = recordOf(callUtility("json", "validate", " [1, {\"a\": null}] "));
  EXPECT_EQ(record, base::Json::object({{"domain", "json"}, {"operation", "validate"}, {"valid", true}}));
}

TEST(RunUtilityTest, ArgumentsOfOtherTypesReadAsText) {
  // A number given as input arrives as its text form.
  base::Json args = base::Json::object({{"domain", "hex"}, {"operation", "encode"}, {"input", 1000000.0}});
  EXPECT_EQ(outputOf(callUtility(args)), "31652b3036");  // "1e+06"
  // Arguments that are not an object read as empty: the domain is missing.
  EXPECT_EQ(errorOf(callUtility(base::Json::array())), "unsupported utility domain \"\"");
}

TEST(RunUtilityTest, UuidsAreDistinctVersion4InAList) {
  const RE2 canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  struct Case {
    std::string options;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {"", 1},                      // default count, still a list
      {"{\"count\": 3}", 3},        //
      {"{\"count\": 100}", 100},    //
      {"{\"count\": 2.9}", 2},      // a fraction is cut off
      {"{\"count\": \" 4 \"}", 4},  // numeric text is read
      {"{\"count\": \"many\"}", 1},  // unreadable counts fall back to the default
      {"{\"count\": 1e300}", 1},    // so do counts beyond 64 bits
      {"{\"count\": true}", 1},     //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    base::Json ids = outputOf(callUtility("uuid", "generate", "", c.options));
    ASSERT_TRUE(ids.is_array());
    ASSERT_EQ(ids.size(), c.want);
    std::set<std::string> distinct;
    for (const auto& id : ids) {
      ASSERT_TRUE(id.is_string());
      EXPECT_TRUE(RE2::FullMatch(id.get<std::string>(), canonical)) << id;
      distinct.insert(id.get<std::string>());
    }
    EXPECT_EQ(distinct.size(), c.want);
  }
}

TEST(RunUtilityTest, DecodedBytesThatAreNotUtf8BecomeReplacementCharacters) {
  for (const auto& [domain, input] : {std::pair<std::string, std::string>{"hex", "ff41"}, {"base64", "/0E="}}) {
    SCOPED_TRACE(domain);
    auto outcome = callUtility(domain, "decode", input);
    ASSERT_FALSE(outcome.error) << outcome.error.text();
    EXPECT_NE(outcome.value->Output.find("\"output\": \"\\ufffdA\""), std::string::npos) << outcome.value->Output;
  }
}

TEST(RunUtilityTest, InvalidUtf8InputNeverBreaksTheResult) {
  const std::string bad = "a\xff\xfe\xc3(b";
  for (const auto& [domain, operation] : std::vector<std::pair<std::string, std::string>>{
           {"hex", "encode"}, {"base64", "encode"}, {"url", "encode"}, {"hash", "md5"}}) {
    SCOPED_TRACE(domain);
    auto outcome = callUtility(domain, operation, bad);
    ASSERT_FALSE(outcome.error) << outcome.error.text();
    EXPECT_TRUE(base::parseJson(outcome.value->Output).ok());
  }
  EXPECT_EQ(outputOf(callUtility("url", "encode", bad)), "a%FF%FE%C3%28b");
  EXPECT_EQ(outputOf(callUtility("hex", "encode", bad)), "61fffec32862");
  // Failures quote what they could not read with escapes, never raw bytes.
  EXPECT_EQ(errorOf(callUtility("json", "format", bad)).rfind("invalid JSON: ", 0), 0u);
  EXPECT_EQ(errorOf(callUtility(bad, "x", "")), "unsupported utility domain \"a\\xff\\xfe\\xc3(b\"");
}

}  // namespace
}  // namespace devtools
