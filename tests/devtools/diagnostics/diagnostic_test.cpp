// Findings as newDiagnostic makes them (paths, range, message, fingerprint),
// severity words, the text helpers behind them, and the JSON form.
#include "devtools/diagnostics/diagnostic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "base/json.h"
#include "devtools/diagnostics/diagnostic_text.h"

namespace devtools {
namespace {

// Follows a finding from raw checker values to its stored form: newDiagnostic cleans paths, range
// and message and derives the fingerprint, writeJson turns the result into text, and
// diagnosticFromJson reads it back. The text helpers that this cleaning and the decoding of
// checker output depend on are tested on their own, down to single bytes. The workspace here is a
// plain value with a made-up root, so the path rules are checked as text without files on disk.
workspaceState testWorkspace() {
  workspaceState ws;
  ws.ID = base::stableID({"/ws/root"});
  ws.Root = "/ws/root";
  return ws;
}

// Returns the written text unparsed, so tests can compare key order, escapes and left-out keys
// exactly, which a parsed value would hide.
std::string toJson(const diagnostic& d) {
  std::string out;
  base::JsonWriter w(out);
  writeJson(w, d);
  return out;
}

TEST(NormalizeSeverity, MapsWordsTrimmedAndInAnyCase) {
  // Words outside the known set, the empty one included, count as errors, so an unfamiliar
  // severity is never played down. Whole words are compared: "warnings" is not taken for "warn".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"note", "info"},       {"hint", "info"},       {"info", "info"},          {" Information\t", "info"},
      {"INFO", "info"},       {"warn", "warning"},    {"Warning", "warning"},    {"  WARN \n", "warning"},
      {"error", "error"},     {"", "error"},          {"fatal", "error"},        {"warnings", "error"},
      {"\xC4\xB0NFO", "info"},  // LATIN CAPITAL LETTER I WITH DOT ABOVE lower-cases to "i"
      {"\xff", "error"},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(normalizeSeverity(word), want) << word;
}

TEST(NewDiagnostic, RelativePathIsJoinedToTheWorkspaceRoot) {
  const diagnostic d = newDiagnostic(testWorkspace(), "go-vet", "warning", "", "m", "pkg/./a.go", 3, 4, 3, 9);
  EXPECT_EQ(d.Path, "pkg/a.go");
  EXPECT_EQ(d.AbsolutePath, "/ws/root/pkg/a.go");
  EXPECT_EQ(d.Severity, "warning");
  EXPECT_EQ(d.Range, (diagnosticRange{{3, 4}, {3, 9}}));
}

TEST(NewDiagnostic, AbsolutePathInsideTheRootBecomesRelativeAndCleaned) {
  // The double slash collapses and "src/.." cancels out, leaving web/a.ts below the root.
  const diagnostic d = newDiagnostic(testWorkspace(), "eslint", "error", "", "m", "/ws/root/web//src/../a.ts", 1, 1,
                                     1, 2);
  EXPECT_EQ(d.Path, "web/a.ts");
  EXPECT_EQ(d.AbsolutePath, "/ws/root/web/a.ts");
}

TEST(NewDiagnostic, PathOutsideTheWorkspaceKeepsOnlyItsLastElement) {
  // Joined to /ws/root, "../other/file.go" becomes /ws/other/file.go. That is outside the root, so
  // Path shrinks to file.go while AbsolutePath still tells where the file is.
  const diagnostic d = newDiagnostic(testWorkspace(), "go-test", "error", "", "m", "../other/file.go", 1, 1, 1, 2);
  EXPECT_EQ(d.Path, "file.go");
  EXPECT_EQ(d.AbsolutePath, "/ws/other/file.go");
  const diagnostic far = newDiagnostic(testWorkspace(), "go-test", "error", "", "m", "/etc/passwd", 1, 1, 1, 2);
  EXPECT_EQ(far.Path, "passwd");
  EXPECT_EQ(far.AbsolutePath, "/etc/passwd");
}

TEST(NewDiagnostic, RangeIsRaisedToOneBasedAndOrdered) {
  struct rangeCase {
    int64_t line, column, endLine, endColumn;
    diagnosticRange want;
  };
  // Start values below 1 become 1, and an end line before the start line is raised to it. An end
  // column below 1 becomes start column + 1: 10:4 to 12:0 ends at 12:5. A positive end column is
  // kept even when it then lies before the start, as in 10:4 to 10:2. At INT64_MAX the addition
  // would overflow, so the end column stays at the maximum.
  const std::vector<rangeCase> cases = {
      {0, 0, 0, 0, {{1, 1}, {1, 2}}},        // line 0 gets line 1, end column = start column + 1
      {-5, -2, -9, -1, {{1, 1}, {1, 2}}},
      {10, 4, 7, 2, {{10, 4}, {10, 2}}},     // end line before the start is raised; end column kept
      {10, 4, 12, 0, {{10, 4}, {12, 5}}},
      {2, 3, 2, 3, {{2, 3}, {2, 3}}},
      {INT64_MAX, INT64_MAX, 0, 0, {{INT64_MAX, INT64_MAX}, {INT64_MAX, INT64_MAX}}},  // no overflow
  };
  for (const rangeCase& c : cases) {
    const diagnostic d = newDiagnostic(testWorkspace(), "s", "", "", "m", "a.go", c.line, c.column, c.endLine,
                                       c.endColumn);
    EXPECT_EQ(d.Range, c.want) << c.line << ":" << c.column << "-" << c.endLine << ":" << c.endColumn;
  }
}

TEST(NewDiagnostic, MessageWhiteSpaceIsCollapsed) {
  const diagnostic d = newDiagnostic(testWorkspace(), "ruff", "warning", "E1", "  \tunused \t\t import\n  of   x \r\n",
                                     "a.py", 1, 1, 1, 2);
  EXPECT_EQ(d.Message, "unused import of x");
}

TEST(NewDiagnostic, FingerprintIgnoresPositionSeverityAndPathCase) {
  const workspaceState ws = testWorkspace();
  const diagnostic at3 = newDiagnostic(ws, "go-vet", "error", "", "unreachable code", "pkg/a.go", 3, 1, 3, 2);
  // Differs from at3 in severity, range, path case and message spacing, none of which may reach
  // the fingerprint; otherwise a finding that merely moved would look new.
  const diagnostic at30 = newDiagnostic(ws, "go-vet", "warning", "", "unreachable  code ", "PKG/A.go", 30, 7, 31, 1);
  EXPECT_EQ(at3.Fingerprint, at30.Fingerprint);
  EXPECT_EQ(at3.ID, at3.Fingerprint);
  // Pins the parts and their order: workspace ID, source, code, lower-cased path, collapsed
  // message. Changing any of this changes the fingerprints, so findings stored earlier would no
  // longer match.
  EXPECT_EQ(at3.Fingerprint, base::stableID({ws.ID, "go-vet", "", "pkg/a.go", "unreachable code"}));
  ASSERT_EQ(at3.Fingerprint.size(), 64u);
  EXPECT_EQ(at3.Fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Each of the five parts matters.
  workspaceState other = ws;
  other.ID = base::stableID({"/elsewhere"});
  // Each entry changes exactly one part against at3, in the order workspace, source, code, path,
  // message, so a failure points at the part that was dropped.
  const std::vector<diagnostic> differing = {
      newDiagnostic(other, "go-vet", "error", "", "unreachable code", "pkg/a.go", 3, 1, 3, 2),
      newDiagnostic(ws, "go-test", "error", "", "unreachable code", "pkg/a.go", 3, 1, 3, 2),
      newDiagnostic(ws, "go-vet", "error", "SA4", "unreachable code", "pkg/a.go", 3, 1, 3, 2),
      newDiagnostic(ws, "go-vet", "error", "", "unreachable code", "pkg/b.go", 3, 1, 3, 2),
      newDiagnostic(ws, "go-vet", "error", "", "unreachable code!", "pkg/a.go", 3, 1, 3, 2),
  };
  for (const diagnostic& d : differing) EXPECT_NE(d.Fingerprint, at3.Fingerprint) << toJson(d);
}

TEST(DiagnosticText, CollapseWhiteSpaceSplitsAtAsciiAndUnicodeSpaces) {
  // Runs at either end vanish and inner runs become one ASCII space, whichever space characters
  // they held. Bytes that are not valid UTF-8 pass through unchanged, unlike in lowerCaseText,
  // which replaces them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"a  b", "a b"},
      {"\xC2\xA0" "a\xE2\x80\x83" "b\xE3\x80\x80", "a b"},  // NO-BREAK, EM and IDEOGRAPHIC SPACE
      {"caf\xC3\xA9  \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},
      {"bad\xff \xC2 byte", "bad\xff \xC2 byte"},  // bytes that are not UTF-8 stay as they are
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(collapseWhiteSpace(in), want) << in;
}

TEST(DiagnosticText, LowerCaseTextFoldsScriptsAndRepairsUTF8) {
  // The result can differ in length from the input: the three-byte KELVIN SIGN becomes the single
  // byte "k", and one bad byte grows into the three bytes of U+FFFD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Src/Main.GO", "src/main.go"},
      {"\xC3\x84PFEL/\xC3\x9C" "ber", "\xC3\xA4pfel/\xC3\xBC" "ber"},              // ÄPFEL/Über
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},                    // ПРИ
      {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},                                    // ΣΟ
      {"\xE2\x84\xAA", "k"},                                                       // KELVIN SIGN
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},              // Łódź
      {"A\xff", "a\xEF\xBF\xBD"},                                                  // a bad byte becomes U+FFFD
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(lowerCaseText(in), want) << in;
}

TEST(DiagnosticText, DecodingJsonReadsWhatAStrictParserRefusesAsReplacementCharacters) {
  const std::vector<std::pair<std::string, base::Json>> cases = {
      {R"(["a\"b\\", "\ud83d\ude00", "caf)" "\xC3\xA9" R"("])",
       base::Json::array({"a\"b\\", "\xF0\x9F\x98\x80", "caf\xC3\xA9"})},
      {"[\"x\xffy\"]", base::Json::array({"x\xEF\xBF\xBDy"})},
      {R"(["\ud800", "\udc00x", "\ud800\u0041"])",
       base::Json::array({"\xEF\xBF\xBD", "\xEF\xBF\xBDx", "\xEF\xBF\xBD" "A"})},
      {R"(["\\ud800"])", base::Json::array({"\\ud800"})},  // an escaped backslash, not an escape
      {R"({"k\ud800": 1})", base::Json::object({{"k\xEF\xBF\xBD", 1}})},
  };
  for (const auto& [in, want] : cases) {
    auto got = decodeJsonText(in);
    ASSERT_TRUE(got.ok()) << in << ": " << got.error().text();
    EXPECT_EQ(*got, want) << in;
  }
  // The length is given because the text holds a NUL byte, at which a plain C string would end.
  // Replacement does not extend to a raw control character inside a string: that is still refused.
  EXPECT_FALSE(decodeJsonText(std::string("[\"a\0b\"]", 7)).ok());
}

TEST(DiagnosticJson, WritesKeysInOrderAndLeavesOutEmptyOnes) {
  diagnostic d;
  d.ID = "f1";
  d.Source = "eslint";
  d.Severity = "warning";
  d.Code = "no-unused-vars";
  d.Message = "x <is> & unused";
  d.Path = "src/a.js";
  d.AbsolutePath = "/ws/root/src/a.js";
  d.Range = {{3, 7}, {3, 8}};
  d.Tags = {"unnecessary"};
  d.Fingerprint = "f1";
  EXPECT_EQ(toJson(d),
            R"({"id":"f1","source":"eslint","severity":"warning","code":"no-unused-vars",)"
            R"("message":"x \u003cis\u003e \u0026 unused","path":"src/a.js","absolute_path":"/ws/root/src/a.js",)"
            R"("range":{"start":{"line":3,"column":7},"end":{"line":3,"column":8}},"tags":["unnecessary"],)"
            R"("fingerprint":"f1"})");

  diagnostic bare;
  bare.ID = "f2";
  bare.Source = "go-test";
  bare.Severity = "error";
  bare.Message = "boom";
  bare.Range = {{1, 1}, {1, 2}};
  bare.Fingerprint = "f2";
  // Code, path, absolute path and tags were never set, so their keys are absent rather than
  // written as empty strings or an empty list.
  EXPECT_EQ(toJson(bare),
            R"({"id":"f2","source":"go-test","severity":"error","message":"boom",)"
            R"("range":{"start":{"line":1,"column":1},"end":{"line":1,"column":2}},"fingerprint":"f2"})");
}

TEST(DiagnosticJson, EmptyListIsNullAndListsRoundTrip) {
  std::string out;
  base::JsonWriter empty(out);
  writeJson(empty, std::vector<diagnostic>{});
  // An empty list is written as null, not [], so readers must accept null where they expect an
  // array of findings.
  EXPECT_EQ(out, "null");

  const workspaceState ws = testWorkspace();
  std::vector<diagnostic> list = {
      newDiagnostic(ws, "eslint", "error", "eqeqeq", "use ===", "web/a.js", 4, 2, 4, 5),
      newDiagnostic(ws, "go-test", "error", "", "undefined: x", "../x.go", 1, 1, 1, 2),
  };
  // Set by hand because newDiagnostic takes no tags; without this the round trip would not cover
  // them.
  list[0].Tags = {"a", "b"};
  out.clear();
  base::JsonWriter w(out);
  writeJson(w, list);
  base::Result<base::Json> parsed = base::parseJson(out);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  ASSERT_TRUE(parsed->is_array());
  ASSERT_EQ(parsed->size(), 2u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    base::Result<diagnostic> back = diagnosticFromJson((*parsed)[i]);
    ASSERT_TRUE(back.ok()) << back.error().text();
    // Compares whole findings, so a field that is written but not read back, or the reverse, shows
    // up here. The second one covers an empty code and a path outside the root.
    EXPECT_EQ(*back, list[i]);
  }
}

TEST(DiagnosticJson, ReadingRefusesValuesOfTheWrongType) {
  // One wrong type per text, from the top level down to a line given as a string and a column with
  // a fraction.
  const std::vector<std::string> bad = {
      R"([])",
      R"({"message": 5})",
      R"({"tags": "x"})",
      R"({"range": []})",
      R"({"range": {"start": {"line": "3"}}})",
      R"({"range": {"end": {"column": 1.5}}})",
  };
  for (const std::string& text : bad) {
    base::Result<base::Json> value = base::parseJson(text);
    // The text must parse, so that the refusal below comes from diagnosticFromJson and not from
    // the JSON parser.
    ASSERT_TRUE(value.ok()) << text;
    EXPECT_FALSE(diagnosticFromJson(*value).ok()) << text;
  }
  // Null is the one non-object accepted: it reads as a default finding, whereas the empty array
  // above is refused.
  base::Result<diagnostic> fromNull = diagnosticFromJson(base::Json());
  ASSERT_TRUE(fromNull.ok());
  EXPECT_EQ(*fromNull, diagnostic{});
}

}  // namespace
}  // namespace devtools
