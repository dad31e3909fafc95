// ESLint and Ruff JSON reports to findings, and reports of the wrong shape
// or of no shape at all, which must give a decoding error and no findings.
#include "devtools/diagnostics/json_reports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace devtools {
namespace {

using namespace std::string_literals;

// Feeds report texts to the ESLint and Ruff parsers and checks the findings or the decoding error
// that comes back. The tests parse against the workspace built here, so file names under /ws/root
// come back relative to it and relative names come back joined to it. Well-formed reports fix the
// order, severity, code, path and range of the findings, including what is filled in for missing
// or null values. Malformed ones must fail with a message that names the tool. The last tests go
// to the limits of 64-bit numbers, to bytes that are not UTF-8 and to generated noise.
workspaceState testWorkspace() {
  workspaceState ws;
  ws.ID = "ws-id";
  ws.Root = "/ws/root";
  return ws;
}

// What `eslint --format json` prints (trimmed to the keys that matter plus
// a few it adds), after a line feed and with surrounding white space.
const std::string eslintReport = R"json(
[{"filePath":"/ws/root/web/src/app.js","messages":[
  {"ruleId":"no-unused-vars","severity":1,"message":"'x' is assigned a value but never used.","line":3,"column":7,"nodeType":"Identifier","messageId":"unusedVar","endLine":3,"endColumn":8},
  {"ruleId":"eqeqeq","severity":2,"message":"Expected '===' and instead saw '=='.","line":10,"column":9,"endLine":10,"endColumn":11},
  {"ruleId":null,"fatal":true,"severity":2,"message":"Parsing error: Unexpected token )","line":14,"column":2}
 ],"suppressedMessages":[],"errorCount":2,"fatalErrorCount":1,"warningCount":1,"fixableErrorCount":0,"fixableWarningCount":0,"source":"let x = 1;\n"},
 {"filePath":"/ws/root/web/src/clean.js","messages":[],"errorCount":0,"warningCount":0},
 {"filePath":"lib/util.js","messages":[{"ruleId":"semi","severity":2,"message":"Missing semicolon.","line":0,"column":0,"endLine":0}]}
  ]
  )json";

// What `ruff check --output-format json` prints.
const std::string ruffReport = R"json([
  {
    "cell": null,
    "code": "F401",
    "end_location": {"column": 10, "row": 1},
    "filename": "/ws/root/py/app.py",
    "fix": {"applicability": "safe", "edits": [], "message": "Remove unused import: `os`"},
    "location": {"column": 8, "row": 1},
    "message": "`os` imported but unused",
    "noqa_row": 1,
    "url": "https://docs.astral.sh/ruff/rules/unused-import"
  },
  {
    "cell": null,
    "code": "E999",
    "end_location": {"column": 1, "row": 7},
    "filename": "/ws/root/py/broken.py",
    "fix": null,
    "location": {"column": 5, "row": 9},
    "message": "SyntaxError: Expected an expression",
    "noqa_row": null,
    "url": null
  },
  {"code": null, "filename": "py/other.py", "location": {"column": 1, "row": 2}, "end_location": null,
   "message": "invalid-syntax"}
])json";

// The report has three file entries with three, zero and one messages, so four findings are
// expected, in file order and then message order.
TEST(ESLintReport, MessagesBecomeFindingsInOrder) {
  base::Result<std::vector<diagnostic>> found = parseESLintReport(testWorkspace(), eslintReport);
  ASSERT_TRUE(found.ok()) << found.error().text();
  ASSERT_EQ(found->size(), 4u);
  const std::vector<diagnostic>& d = *found;

  EXPECT_EQ(d[0].Source, "eslint");
  EXPECT_EQ(d[0].Severity, "warning");  // severity 1
  EXPECT_EQ(d[0].Code, "no-unused-vars");
  EXPECT_EQ(d[0].Message, "'x' is assigned a value but never used.");
  EXPECT_EQ(d[0].Path, "web/src/app.js");
  EXPECT_EQ(d[0].AbsolutePath, "/ws/root/web/src/app.js");
  EXPECT_EQ(d[0].Range, (diagnosticRange{{3, 7}, {3, 8}}));

  EXPECT_EQ(d[1].Severity, "error");  // severity 2
  EXPECT_EQ(d[1].Code, "eqeqeq");
  EXPECT_EQ(d[1].Range, (diagnosticRange{{10, 9}, {10, 11}}));

  // No rule id, no end: no code, end column = column + 1, end line = line.
  EXPECT_EQ(d[2].Severity, "error");
  EXPECT_EQ(d[2].Code, "");
  EXPECT_EQ(d[2].Message, "Parsing error: Unexpected token )");
  EXPECT_EQ(d[2].Range, (diagnosticRange{{14, 2}, {14, 3}}));

  // A relative file path is taken from the workspace root; zeros are raised.
  EXPECT_EQ(d[3].Path, "lib/util.js");
  EXPECT_EQ(d[3].AbsolutePath, "/ws/root/lib/util.js");
  // The missing end column is worked out after the start column is raised: 0 becomes 1 and the end
  // is 1 + 1 = 2. Taken from the unraised 0 it would have been 1.
  EXPECT_EQ(d[3].Range, (diagnosticRange{{1, 1}, {1, 2}}));
}

TEST(ESLintReport, SeverityAboveTwoIsAnErrorAndBelowOneAWarning) {
  // The first of each pair is raw JSON, spliced in without quotes below, so "null" arrives as a
  // JSON null and "-4" as a number.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "warning"}, {"1", "warning"}, {"2", "error"}, {"3", "error"}, {"-4", "warning"}, {"null", "warning"}};
  for (const auto& [severity, want] : cases) {
    // Rule id, line and column are all left out, which must still give one finding and not an
    // error.
    const std::string report = R"([{"filePath":"a.js","messages":[{"severity":)" + severity + R"(,"message":"m"}]}])";
    base::Result<std::vector<diagnostic>> found = parseESLintReport(testWorkspace(), report);
    ASSERT_TRUE(found.ok()) << report << ": " << found.error().text();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].Severity, want) << severity;
  }
}

// A null is read as empty at each level: the whole report, a file entry, or its messages. A file
// entry without the messages key counts as having none.
TEST(ESLintReport, EmptyAndNullReportsGiveNoFindings) {
  for (const std::string text : {"[]", " \n[]\n", "null", "[null]", R"([{"filePath":"a.js"}])",
                                 R"([{"filePath":"a.js","messages":null}])"}) {
    base::Result<std::vector<diagnostic>> found = parseESLintReport(testWorkspace(), text);
    ASSERT_TRUE(found.ok()) << text << ": " << found.error().text();
    EXPECT_TRUE(found->empty()) << text;
  }
}

TEST(RuffReport, EveryFindingIsAWarningWithItsCode) {
  // The added line feeds show that white space around the report is skipped.
  base::Result<std::vector<diagnostic>> found = parseRuffReport(testWorkspace(), "\n" + ruffReport + "\n\n");
  ASSERT_TRUE(found.ok()) << found.error().text();
  ASSERT_EQ(found->size(), 3u);
  const std::vector<diagnostic>& d = *found;
  // Ruff's report has no severity key, so even the syntax error E999 comes out as a warning.
  for (const diagnostic& one : d) {
    EXPECT_EQ(one.Source, "ruff");
    EXPECT_EQ(one.Severity, "warning") << one.Code;
  }
  EXPECT_EQ(d[0].Code, "F401");
  EXPECT_EQ(d[0].Message, "`os` imported but unused");
  EXPECT_EQ(d[0].Path, "py/app.py");
  // Ruff's row becomes the line and comes first, although the report lists column before row.
  EXPECT_EQ(d[0].Range, (diagnosticRange{{1, 8}, {1, 10}}));
  EXPECT_EQ(d[1].Code, "E999");
  EXPECT_EQ(d[1].Range, (diagnosticRange{{9, 5}, {9, 1}}));  // end line raised, end column kept
  EXPECT_EQ(d[2].Code, "");
  EXPECT_EQ(d[2].Path, "py/other.py");
  // With a null end_location the end is taken from the start: same line, and column 1 + 1 = 2.
  EXPECT_EQ(d[2].Range, (diagnosticRange{{2, 1}, {2, 2}}));
}

TEST(JsonReports, ReportsOfTheWrongShapeAreDecodingErrors) {
  // The texts go from no JSON at all, through a wrong type at each level and numbers that are
  // fractional or outside 64 bits, to trailing text, embedded NUL bytes and very deep nesting. The
  // s suffix matters for the NUL cases: a plain literal would end at the NUL, and "[]" alone is a
  // valid empty report. The deep nesting must come back as an error too, not exhaust the stack.
  const std::vector<std::string> eslintBad = {
      "",
      "   \n",
      "Oops! Something went wrong! :(\n\nESLint: 9.0.0",
      R"({"filePath":"a.js","messages":[]})",
      R"("text")",
      R"([1])",
      R"([[]])",
      R"([{"filePath":5}])",
      R"([{"filePath":"a.js","messages":{}}])",
      R"([{"filePath":"a.js","messages":"none"}])",
      R"([{"filePath":"a.js","messages":[5]}])",
      R"([{"filePath":"a.js","messages":[{"line":"3"}]}])",
      R"([{"filePath":"a.js","messages":[{"severity":"error"}]}])",
      R"([{"filePath":"a.js","messages":[{"ruleId":7}]}])",
      R"([{"filePath":"a.js","messages":[{"message":["m"]}]}])",
      R"([{"filePath":"a.js","messages":[{"column":true}]}])",
      R"([{"filePath":"a.js","messages":[{"line":1.5}]}])",
      R"([{"filePath":"a.js","messages":[{"endColumn":1e300}]}])",
      R"([{"filePath":"a.js","messages":[{"endLine":-1e19}]}])",
      R"([{"filePath":"a.js","messages":[{"line":9223372036854775808}]}])",
      R"([{"filePath":"a.js","messages":[]}] trailing)",
      R"([{"filePath":"a.js","messages":[]},])",
      "[]\0 [1, 2, 3]"s,
      "[{\"filePath\":\"a\0.js\"}]"s,
      "[" + std::string(200000, '[') + std::string(200000, ']') + "]",
  };
  for (const std::string& text : eslintBad) {
    base::Result<std::vector<diagnostic>> found = parseESLintReport(testWorkspace(), text);
    // The nested case is 400,002 bytes long, so a failure prints just the first 80.
    ASSERT_FALSE(found.ok()) << text.substr(0, 80);
    EXPECT_TRUE(found.error().text().starts_with("decode eslint output: ")) << found.error().text();
  }

  // Both location objects are checked as strictly as the top-level keys. -1e40 is a whole number
  // but far below the 64-bit minimum, so it is refused rather than clamped.
  const std::vector<std::string> ruffBad = {
      "",
      "error: Failed to parse pyproject.toml",
      R"({"code":"F401"})",
      R"([true])",
      R"([{"code":401}])",
      R"([{"filename":null,"message":{}}])",
      R"([{"location":[1,2]}])",
      R"([{"location":{"row":"1","column":1}}])",
      R"([{"end_location":{"row":1,"column":2.25}}])",
      R"([{"end_location":{"column":-1e40}}])",
  };
  for (const std::string& text : ruffBad) {
    base::Result<std::vector<diagnostic>> found = parseRuffReport(testWorkspace(), text);
    ASSERT_FALSE(found.ok()) << text;
    EXPECT_TRUE(found.error().text().starts_with("decode ruff output: ")) << found.error().text();
  }
}

TEST(JsonReports, TheErrorNamesWhereTheBadValueSat) {
  // Indexes in the error count from zero. The valid first file and the empty first message are
  // there so that both indexes must be 1.
  base::Result<std::vector<diagnostic>> found = parseESLintReport(
      testWorkspace(), R"([{"filePath":"a.js","messages":[]},{"filePath":"b.js","messages":[{},{"line":"3"}]}])");
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().text().find("[1].messages[1].line"), std::string::npos) << found.error().text();
  found = parseRuffReport(testWorkspace(), R"([{"location":{"row":"1"}}])");
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().text().find("[0].location.row"), std::string::npos) << found.error().text();
}

TEST(JsonReports, NumbersAtTheEdgeOf64BitsAreTakenWithoutOverflow) {
  base::Result<std::vector<diagnostic>> found = parseRuffReport(
      testWorkspace(),
      R"([{"code":"E1","filename":"a.py","location":{"row":-9223372036854775808,"column":4611686018427387904},)"
      R"("end_location":{"row":1e18,"column":0}}])");
  ASSERT_TRUE(found.ok()) << found.error().text();
  ASSERT_EQ(found->size(), 1u);
  // The lowest 64-bit row is raised to 1, and 1e18 is accepted because it is whole and in range.
  // An end column of 0 counts as missing, so it becomes column + 1 = 2^62 + 1. The int64_t{1}
  // keeps the shift in 64 bits, since shifting a plain int by 62 is undefined.
  EXPECT_EQ((*found)[0].Range, (diagnosticRange{{1, int64_t{1} << 62}, {int64_t{1000000000000000000}, (int64_t{1} << 62) + 1}}));
}

TEST(JsonReports, TextThatIsNotUTF8StillDecodes) {
  // Three things here cannot be decoded as they stand: the byte FF in the path, the unpaired
  // surrogate escape and the byte C0 in the message. Each must become one U+FFFD, which is EF BF
  // BD in UTF-8, while the valid C3 A9 stays as it is.
  const std::string report =
      "[{\"filePath\":\"/ws/root/bad\xff.js\",\"messages\":[{\"ruleId\":\"r\",\"severity\":2,"
      "\"message\":\"caf\xC3\xA9 \\ud800 \xC0\",\"line\":1,\"column\":1}]}]";
  base::Result<std::vector<diagnostic>> found = parseESLintReport(testWorkspace(), report);
  ASSERT_TRUE(found.ok()) << found.error().text();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].Path, "bad\xEF\xBF\xBD.js");
  EXPECT_EQ((*found)[0].Message, "caf\xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST(JsonReports, ArbitraryBytesNeverCrashTheDecoders) {
  // A fixed seed gives the same texts on each run, so a failure can be repeated. Unsigned
  // arithmetic wraps by definition.
  uint32_t state = 777;
  // Mostly JSON characters, so that the noise gets further into the parser than random bytes
  // would. The s suffix keeps the final NUL in the alphabet.
  const std::string alphabet = "[]{}\":,0123456789.eE-+ \n\\unull true\xff\xc3\0"s;
  for (int round = 0; round < 300; ++round) {
    // Even rounds start inside a line number, odd ones at the opening of the array. The noise
    // after it grows from 1 to 2094 bytes.
    std::string text = round % 2 == 0 ? R"([{"filePath":"a","messages":[{"line":)" : "[";
    const int size = 1 + round * 7;
    for (int i = 0; i < size; ++i) {
      state = state * 1664525u + 1013904223u;
      // When the top four bits are zero, about one time in sixteen, any byte value may be added;
      // otherwise a character of the alphabet is.
      text += (state >> 28) == 0 ? static_cast<char>(state >> 16) : alphabet[(state >> 8) % alphabet.size()];
    }
    for (const auto& parse : {parseESLintReport, parseRuffReport}) {
      base::Result<std::vector<diagnostic>> found = parse(testWorkspace(), text);
      // Failing to decode is a fine outcome here. Findings that do come back must keep their lines
      // in order; columns are left out because an end column may be smaller than the start column.
      if (!found.ok()) continue;
      for (const diagnostic& d : *found) {
        EXPECT_GE(d.Range.Start.Line, 1);
        EXPECT_GE(d.Range.End.Line, d.Range.Start.Line);
      }
    }
  }
}

}  // namespace
}  // namespace devtools
