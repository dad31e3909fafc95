// Text output of checkers to findings: the tsc and generic line forms, the
// rules for odd lines and bytes, reported paths, and the go test -json
// reader.
#include "devtools/diagnostics/checker_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace devtools {
namespace {

using namespace std::string_literals;

// Feeds literal checker output to parseGenericDiagnostics, resolveReportedPath, goTestOutput and
// readGoModule and compares what comes back. The parser tests work in a parserWorkspace, a
// temporary root with a component in "web", so that relative names resolve to known paths.
// goTestOutput comes before the parser: it unwraps go test events into plain lines and, given a
// module from readGoModule or built by hand, puts the package's directory before file names. Two
// tests run this chain through to the findings. The rest fix the edges: odd bytes, huge numbers
// and lines beyond the length limits.
constexpr std::size_t MiB = std::size_t{1} << 20;

// A temporary workspace with one component in "web", removed at the end.
class parserWorkspace {
 public:
  parserWorkspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "devtools-parsers-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string has to be writable and holds the
    // real directory name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The temporary directory may be reached through a symbolic link. Resolving it here keeps the
    // expected absolute paths equal to resolved ones.
    ws_.Root = std::filesystem::canonical(pattern).string();
    ws_.ID = "workspace-id";
    component_.Root = ws_.Root + "/web";
    component_.RelativeRoot = "web";
    component_.Language = "typescript";
    std::filesystem::create_directories(component_.Root);
  }
  // The destructor deletes the directory, so a copy would take it away from the object that is
  // still in use.
  parserWorkspace(const parserWorkspace&) = delete;
  parserWorkspace& operator=(const parserWorkspace&) = delete;
  ~parserWorkspace() {
    // The overload with an error code is used because an exception must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(ws_.Root, ignored);
  }

  const workspaceState& workspace() const { return ws_; }
  const projectComponent& component() const { return component_; }
  std::string root() const { return ws_.Root; }

  // Creates a file below the component, with its parent directories, for the rules that ask
  // whether a reported file exists.
  void file(const std::string& relativeToComponent) {
    const std::filesystem::path target = component_.Root + "/" + relativeToComponent;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target) << "package x\n";
  }

  std::vector<diagnostic> parse(std::string_view output, std::string_view source = "typescript") const {
    return parseGenericDiagnostics(ws_, source, output, component_);
  }

 private:
  workspaceState ws_;
  projectComponent component_;
};

// One input line and the finding it should give. The initialisers let a row stop after found when
// no finding is expected.
struct lineCase {
  std::string line;
  bool found;
  std::string severity{};
  std::string code{};
  std::string message{};
  std::string path{};  // relative to the workspace root
  diagnosticRange range{};
};

// Covers the form file(line,column): severity code: message, and the form file:line: message with
// an optional column. Severity is "error" unless the line says otherwise, either in front of the
// message or by the word "warning" within it in any case, as in "[-WWarning]". A range normally
// ends one column after its start, so (3,7) gives 3:7 to 3:8, and a missing column counts as 1.
TEST(ParseGenericDiagnostics, LineForms) {
  // Zero positions are raised to 1, but the ends differ: (0,0) gives an empty range at 1:1, while
  // 0:0 gives 1:1 to 1:2. A line number too big to read becomes 1 and its column 5 is kept. A file
  // outside the workspace is shown by its bare name, q.go. Lines that start with a brace, even
  // after white space, and positions without a message give no finding.
  const std::vector<lineCase> cases = {
      {"src/a.ts(3,7): error TS2322: Type x is not assignable", true, "error", "TS2322", "Type x is not assignable",
       "web/src/a.ts", {{3, 7}, {3, 8}}},
      {"src/b.ts(12,5): warning TS6133: 'x' is declared but its value is never read.", true, "warning", "TS6133",
       "'x' is declared but its value is never read.", "web/src/b.ts", {{12, 5}, {12, 6}}},
      {"src/c.ts(0,0): error TS1005: ';' expected.", true, "error", "TS1005", "';' expected.", "web/src/c.ts",
       {{1, 1}, {1, 1}}},
      {"pkg/util.go:10: expected 1, got 2", true, "error", "", "expected 1, got 2", "web/pkg/util.go",
       {{10, 1}, {10, 2}}},
      {"app.py:4:1: warning: import never used", true, "warning", "", "import never used", "web/app.py",
       {{4, 1}, {4, 2}}},
      {"x.c:1:2: variable set but never read (warning)", true, "warning", "", "variable set but never read (warning)",
       "web/x.c", {{1, 2}, {1, 3}}},
      {"x.c:1:2: Unused Variable [-WWarning]", true, "warning", "", "Unused Variable [-WWarning]", "web/x.c",
       {{1, 2}, {1, 3}}},
      {"./main.go:5:2: undefined: foo", true, "error", "", "undefined: foo", "web/main.go", {{5, 2}, {5, 3}}},
      {"lib/a.dart:7:3: info: prefer const", true, "info", "", "prefer const", "web/lib/a.dart", {{7, 3}, {7, 4}}},
      {"x.c:9:1: warning[-Wunused]: unused", true, "warning", "", "unused", "web/x.c", {{9, 1}, {9, 2}}},
      {"  indented.go:8:9:   error   :  spaced \t out  ", true, "error", "", "spaced out", "web/indented.go",
       {{8, 9}, {8, 10}}},
      {"\"quoted.go\":2:3: bad", true, "error", "", "bad", "web/quoted.go", {{2, 3}, {2, 4}}},
      {"../../elsewhere/q.go:2:3: bad", true, "error", "", "bad", "q.go", {{2, 3}, {2, 4}}},
      {"a.go:0:0: zero", true, "error", "", "zero", "web/a.go", {{1, 1}, {1, 2}}},
      {"a.go:99999999999999999999:5: too big", true, "error", "", "too big", "web/a.go", {{1, 5}, {1, 6}}},
      {"2024/01/02 10:11:12 server: started", false},
      {"{\"Action\":\"output\",\"Output\":\"a.go:1:1: x\\n\"}", false},
      {"  {a.go:1:1: after white space", false},
      {"a.go:3:", false},
      {"a.go:3:   ", false},
      {"warning: nothing at a.go:3", false},
      {"just some text", false},
      {"", false},
  };
  parserWorkspace tree;
  for (const lineCase& c : cases) {
    const std::vector<diagnostic> found = tree.parse(c.line);
    if (!c.found) {
      EXPECT_TRUE(found.empty()) << c.line;
      continue;
    }
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(found.size(), 1u) << c.line;
    const diagnostic& d = found[0];
    EXPECT_EQ(d.Source, "typescript") << c.line;
    EXPECT_EQ(d.Severity, c.severity) << c.line;
    EXPECT_EQ(d.Code, c.code) << c.line;
    EXPECT_EQ(d.Message, c.message) << c.line;
    EXPECT_EQ(d.Path, c.path) << c.line;
    EXPECT_EQ(d.Range, c.range) << c.line;
  }
}

// A relative name is joined to the component, but the reported Path is relative to the workspace
// root. The absolute name lies outside "web" and is therefore shown as "abs.go", with no component
// in front.
TEST(ParseGenericDiagnostics, PathsAreResolvedAgainstTheComponentRoot) {
  parserWorkspace tree;
  const std::vector<diagnostic> found =
      tree.parse("src/a.ts(1,2): error TS2304: Cannot find name 'x'.\n" + tree.root() + "/abs.go:3:4: absolute\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].AbsolutePath, tree.root() + "/web/src/a.ts");
  EXPECT_EQ(found[0].Path, "web/src/a.ts");
  EXPECT_EQ(found[1].AbsolutePath, tree.root() + "/abs.go");
  EXPECT_EQ(found[1].Path, "abs.go");
}

TEST(ParseGenericDiagnostics, AFilePartWithASpaceMustNameAnExistingFile) {
  parserWorkspace tree;
  tree.file("my file.go");
  // A directory of the right name exists, so mere existence is not enough; it has to be a file.
  std::filesystem::create_directories(tree.component().Root + "/some dir");
  const std::vector<diagnostic> found = tree.parse(
      "my file.go:3:4: real finding\n"
      "other file.go:3:4: no such file\n"
      "some dir:1:1: a directory\n"
      "2024/01/02 10:11:12 server: started\n");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Path, "web/my file.go");
  EXPECT_EQ(found[0].Message, "real finding");
}

TEST(ParseGenericDiagnostics, CarriageReturnsBeforeLineFeedsAreDropped) {
  parserWorkspace tree;
  // The blank line gives no finding. The last line ends in a carriage return without a line feed,
  // and its message still comes out as "third".
  const std::vector<diagnostic> found = tree.parse("a.go:1:2: first\r\nb.go:3:4: second\r\n\r\nc.go:5:6: third\r");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].Message, "first");
  EXPECT_EQ(found[1].Message, "second");
  EXPECT_EQ(found[1].Path, "web/b.go");
  EXPECT_EQ(found[2].Message, "third");
  EXPECT_EQ(found[2].Range, (diagnosticRange{{5, 6}, {5, 7}}));
}

TEST(ParseGenericDiagnostics, UTF8SurvivesAndOtherBytesDoNotStopTheReading) {
  parserWorkspace tree;
  const std::string utf8Path = "\xC3\xBCml\xC3\xA4ut/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.go";  // ümläut/файл.go
  // The s suffix keeps the zero bytes: as a plain C string the first literal would end at once,
  // and the last one after "nul".
  const std::string output = "\x00\x01\xff\xfe garbage\n"s + utf8Path +
                             ":2:3: \xD1\x81\xD0\xBE\xD0\xBE\xD0\xB1\xD1\x89\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 "
                             "\xE2\x9C\x93\n"
                             "bad\xff.go:4:5: byte \xC0\xAF in message\n" +
                             "nul\0.go:6:7: nul in path\n"s;
  const std::vector<diagnostic> found = tree.parse(output);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].Path, "web/" + utf8Path);
  EXPECT_EQ(found[0].Message, "\xD1\x81\xD0\xBE\xD0\xBE\xD0\xB1\xD1\x89\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 \xE2\x9C\x93");
  // Bytes that are not valid UTF-8 pass through unchanged, in the path as well as in the message.
  EXPECT_EQ(found[1].Path, "web/bad\xff.go");
  EXPECT_EQ(found[1].Message, "byte \xC0\xAF in message");
  EXPECT_EQ(found[1].Range, (diagnosticRange{{4, 5}, {4, 6}}));
  EXPECT_EQ(found[2].Path, "web/nul\0.go"s);
}

TEST(ParseGenericDiagnostics, ArbitraryBytesNeverBreakTheParser) {
  parserWorkspace tree;
  // Deterministic noise rich in the characters the patterns look for.
  std::string noise;
  // A fixed seed makes the noise the same on every run, so a failure can be repeated.
  uint32_t state = 12345;
  // The suffix puts the final zero byte into the alphabet too.
  const std::string alphabet = ":():,0123456789 \t\r\n{\"ewarningrinfo\xff\xc3\xa9\x80\0"s;
  for (int i = 0; i < 200000; ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the sequence does not depend on the
    // platform.
    state = state * 1664525u + 1013904223u;
    // About one byte in four is arbitrary and the others come from the alphabet, so that near
    // matches are frequent. The low bits of such a generator repeat quickly, which is why the
    // values are taken from higher ones.
    noise += (state >> 24) % 4 == 0 ? static_cast<char>(state >> 16) : alphabet[(state >> 8) % alphabet.size()];
  }
  // Which lines happen to match is not fixed here. The loop holds every finding to the rules that
  // any input must keep: positions from 1, an end line not before the start line, a message, and a
  // fingerprint of 64 characters.
  for (const diagnostic& d : tree.parse(noise)) {
    EXPECT_GE(d.Range.Start.Line, 1);
    EXPECT_GE(d.Range.Start.Column, 1);
    EXPECT_GE(d.Range.End.Line, d.Range.Start.Line);
    EXPECT_FALSE(d.Message.empty());
    EXPECT_EQ(d.Fingerprint.size(), 64u);
  }
}

TEST(ParseGenericDiagnostics, HugeNumbersDoNotOverflow) {
  parserWorkspace tree;
  const std::vector<diagnostic> found = tree.parse(
      "a.go:9223372036854775807:9223372036854775807: max\n"
      "a.ts(1,9223372036854775807): error TS1: max column\n"
      "a.go:1:9223372036854775808: past max\n");
  ASSERT_EQ(found.size(), 3u);
  // The end is normally the start column plus one, which would overflow here, so it stays at the
  // maximum.
  EXPECT_EQ(found[0].Range, (diagnosticRange{{INT64_MAX, INT64_MAX}, {INT64_MAX, INT64_MAX}}));
  EXPECT_EQ(found[1].Range, (diagnosticRange{{1, INT64_MAX}, {1, INT64_MAX}}));
  // One more than the maximum cannot be read, so the column falls back to 1 and the range ends at
  // 2.
  EXPECT_EQ(found[2].Range, (diagnosticRange{{1, 1}, {1, 2}}));
}

TEST(ParseGenericDiagnostics, AnOverlongLineEndsTheReadingAndKeepsEarlierFindings) {
  parserWorkspace tree;
  const std::string before = "a.go:1:1: before\n";
  const std::string after = "\nb.go:2:2: after\n";
  // Reading stops at the long line instead of skipping it, so the finding for b.go is lost as
  // well.
  const std::vector<diagnostic> found = tree.parse(before + std::string(2 * MiB, 'x') + after);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Message, "before");

  // The limit holds a line with its line feed: one byte less still counts.
  const std::string prefix = "c.go:3:3: ";
  // The prefix has 10 bytes, so 1048565 letters are added. That makes 1048575 bytes, and the line
  // feed fills the limit of 1048576 exactly.
  const std::string fits = prefix + std::string(MiB - 1 - prefix.size(), 'm');
  EXPECT_EQ(tree.parse(before + fits + after).size(), 3u);
  // One more letter makes 1048577 bytes with the line feed, and only the finding before it is
  // left.
  const std::string tooLong = fits + "m";
  EXPECT_EQ(tree.parse(before + tooLong + after).size(), 1u);
}

TEST(ParseGenericDiagnostics, ASourceIsCarriedIntoEveryFinding) {
  parserWorkspace tree;
  const std::vector<diagnostic> found = tree.parse("a.go:1:1: one\nb.go:2:2: two\n", "go-vet");
  ASSERT_EQ(found.size(), 2u);
  for (const diagnostic& d : found) EXPECT_EQ(d.Source, "go-vet");
  // Fingerprints have to tell findings of the same source apart.
  EXPECT_NE(found[0].Fingerprint, found[1].Fingerprint);
}

TEST(ResolveReportedPath, StripsQuotesAndSpaceAndJoinsRelativePaths) {
  // Each row holds the component root, the reported name and the expected path. In the third row
  // the outermost characters are spaces, so no quote is removed. Joining also tidies the path, so
  // sub/../b.go becomes b.go, while an absolute name keeps even its double slash. An empty name
  // gives the root itself, and an empty root leaves the name relative.
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"/c", "a.go"}, "/c/a.go"},
      {{"/c", "\"a.go\""}, "/c/a.go"},
      {{"/c", " \"\" spaced.go \"\" "}, "/c/\"\" spaced.go \"\""},  // quotes go from the ends before the spaces
      {{"/c", "\"  sub/../b.go  \""}, "/c/b.go"},
      {{"/c", "/abs//x.go"}, "/abs//x.go"},  // absolute: unchanged
      {{"/c", "\"/abs/x.go\""}, "/abs/x.go"},
      {{"/c", ""}, "/c"},
      {{"", "rel/x.go"}, "rel/x.go"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(resolveReportedPath(in.first, in.second), want) << in.second;
}

// Only events that carry output are replaced by their text. Other events, such as start, run and
// fail, stay as JSON lines, and so do the plain lines the compiler prints between them, all in
// their original order.
TEST(GoTestOutput, RestoresPlainOutputFromAnEventStream) {
  // In the raw literals \n is the JSON escape inside an event, while the ordinary literal after
  // each of them ends the line.
  const std::string stream =
      R"({"Time":"2024-05-01T10:00:00.1Z","Action":"start","Package":"example.com/app/calc"})" "\n"
      R"({"Time":"2024-05-01T10:00:00.2Z","Action":"run","Package":"example.com/app/calc","Test":"TestAdd"})" "\n"
      R"({"Time":"2024-05-01T10:00:00.2Z","Action":"output","Package":"example.com/app/calc","Test":"TestAdd","Output":"=== RUN   TestAdd\n"})" "\n"
      R"({"Time":"2024-05-01T10:00:00.2Z","Action":"output","Package":"example.com/app/calc","Test":"TestAdd","Output":"    calc_test.go:12: expected 3, got 4\n"})" "\n"
      R"({"Time":"2024-05-01T10:00:00.2Z","Action":"output","Package":"example.com/app/calc","Test":"TestAdd","Output":"--- FAIL: TestAdd (0.00s)\n"})" "\n"
      R"({"Time":"2024-05-01T10:00:00.2Z","Action":"fail","Package":"example.com/app/calc","Test":"TestAdd","Elapsed":0})" "\n"
      "# example.com/app/broken\n"
      "broken/main.go:5:2: undefined: foo\n"
      R"({"Time":"2024-05-01T10:00:00.3Z","Action":"output","Package":"example.com/app/broken","Output":"FAIL\texample.com/app/broken [build failed]\n"})" "\n"
      R"({"Time":"2024-05-01T10:00:00.3Z","Action":"fail","Package":"example.com/app/broken","Elapsed":0})" "\n";
  const std::string plain = goTestOutput(stream);
  EXPECT_EQ(plain,
            R"({"Time":"2024-05-01T10:00:00.1Z","Action":"start","Package":"example.com/app/calc"})" "\n"
            R"({"Time":"2024-05-01T10:00:00.2Z","Action":"run","Package":"example.com/app/calc","Test":"TestAdd"})" "\n"
            "=== RUN   TestAdd\n"
            "    calc_test.go:12: expected 3, got 4\n"
            "--- FAIL: TestAdd (0.00s)\n"
            R"({"Time":"2024-05-01T10:00:00.2Z","Action":"fail","Package":"example.com/app/calc","Test":"TestAdd","Elapsed":0})" "\n"
            "# example.com/app/broken\n"
            "broken/main.go:5:2: undefined: foo\n"
            "FAIL\texample.com/app/broken [build failed]\n"
            R"({"Time":"2024-05-01T10:00:00.3Z","Action":"fail","Package":"example.com/app/broken","Elapsed":0})" "\n");

  // The reduced text feeds the line parser, which skips the event lines.
  parserWorkspace tree;
  // No module was passed, so calc_test.go has lost its package's directory and resolves directly
  // under "web". The compiler's line already names its directory.
  const std::vector<diagnostic> found = tree.parse(plain, "go-test");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Path, "web/calc_test.go");
  EXPECT_EQ(found[0].Message, "expected 3, got 4");
  EXPECT_EQ(found[0].Range, (diagnosticRange{{12, 1}, {12, 2}}));
  EXPECT_EQ(found[1].Path, "web/broken/main.go");
  EXPECT_EQ(found[1].Message, "undefined: foo");
  EXPECT_EQ(found[1].Severity, "error");
}

TEST(GoTestOutput, LinesWithoutUsableOutputAreKeptWithALineFeed) {
  // Output is usable only when it is a non-empty string in a line that is one complete JSON
  // object. A kept line loses its carriage return, but one inside the output text stays. Unwrapped
  // text gets no line feed of its own, so "no line end" comes back bare. Invalid bytes and half
  // surrogate pairs inside the string become U+FFFD. A zero byte after the closing brace spoils
  // the object, and that line is kept byte for byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"\n", "\n"},
      {"a\n\nb", "a\n\nb\n"},
      {"crlf\r\n{\"Output\":\"x\\r\\n\"}\r\n", "crlf\nx\r\n"},
      {R"({"Output":""})", "{\"Output\":\"\"}\n"},
      {R"({"Output":null})", "{\"Output\":null}\n"},
      {R"({"Output":5})", "{\"Output\":5}\n"},
      {R"({"Output":"x"} trailing)", "{\"Output\":\"x\"} trailing\n"},
      {R"({"Output":"unterminated)", "{\"Output\":\"unterminated\n"},
      {R"(["Output","x"])", "[\"Output\",\"x\"]\n"},
      {R"(  {"Output":"indented\n"})", "indented\n"},
      {R"({"output":"any case\n"})", "any case\n"},
      {R"({"Output":"no line end"})", "no line end"},
      {"{\"Output\":\"bad \xff byte\\n\"}", "bad \xEF\xBF\xBD byte\n"},
      {R"({"Output":"lone \ud800 half\n"})", "lone \xEF\xBF\xBD half\n"},
      {"{\"Output\":\"\xff\"}\x00\n"s, "{\"Output\":\"\xff\"}\x00\n"s},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(goTestOutput(in), want) << in;
}

// One output event of a package, as go test -json prints it.
std::string outputEvent(const std::string& package, const std::string& output) {
  // The text is pasted in without escaping, so callers have to pass it already escaped for JSON,
  // with \\n in the source for a line end.
  return R"({"Action":"output","Package":")" + package + R"(","Output":")" + output + "\"}\n";
}

TEST(GoTestOutput, TestFileNamesAreReadFromTheirPackagesDirectory) {
  parserWorkspace tree;
  // The files must really exist, because a name is only rewritten when the package's directory
  // holds such a file.
  for (const char* file : {"root_test.go", "pkg2/file_test.go", "pkg2/x.go", "pkg2/deep/deep_test.go"}) tree.file(file);
  const goModule module{tree.component().Root, "example.com/m"};
  struct eventCase {
    std::string package;
    std::string output;
    std::string want;
  };
  // Taking the module path off "example.com/m/pkg2" leaves "pkg2". As web/pkg2 holds file_test.go,
  // the name becomes pkg2/file_test.go and the indent stays in front. The prefix has to end at a
  // slash, or "example.com/mother" would pass for a package of "example.com/m". Package paths with
  // an empty or ".." element are refused, even where they would lead to a real directory.
  const std::vector<eventCase> cases = {
      {"example.com/m/pkg2", "    file_test.go:12: want 1, got 2", "    pkg2/file_test.go:12: want 1, got 2"},
      {"example.com/m/pkg2/deep", "        deep_test.go:3:5: nested", "        pkg2/deep/deep_test.go:3:5: nested"},
      {"example.com/m/pkg2", "x.go:7: no indent", "pkg2/x.go:7: no indent"},
      // The module's own package already reads against the root.
      {"example.com/m", "    root_test.go:6: root", "    root_test.go:6: root"},
      // Only a file that is in the package's directory moves.
      {"example.com/m/pkg2", "    root_test.go:6: elsewhere", "    root_test.go:6: elsewhere"},
      {"example.com/m/pkg2", "pkg2/x.go:3:1: from the root", "pkg2/x.go:3:1: from the root"},
      {"example.com/m/pkg2", "    " + tree.component().Root + "/pkg2/x.go:1: absolute",
       "    " + tree.component().Root + "/pkg2/x.go:1: absolute"},
      {"example.com/m/pkg2", "    file_test.go: no line", "    file_test.go: no line"},
      {"example.com/m/pkg2", "=== RUN   TestFile", "=== RUN   TestFile"},
      // Packages outside the module, and paths no package has.
      {"example.com/mother/pkg2", "    file_test.go:1: x", "    file_test.go:1: x"},
      {"example.org/m/pkg2", "    file_test.go:1: x", "    file_test.go:1: x"},
      {"example.com/m/", "    file_test.go:1: x", "    file_test.go:1: x"},
      {"example.com/m/../m/pkg2", "    file_test.go:1: x", "    file_test.go:1: x"},
      {"example.com/m/pkg2/..", "    root_test.go:1: x", "    root_test.go:1: x"},
  };
  for (const eventCase& c : cases) {
    EXPECT_EQ(goTestOutput(outputEvent(c.package, c.output + "\\n"), module), c.want + "\n") << c.output;
  }

  const std::string failure = "    file_test.go:12: want 1, got 2\\n";
  EXPECT_EQ(goTestOutput(R"({"package":"example.com/m/pkg2","output":")" + failure + "\"}", module),
            "    pkg2/file_test.go:12: want 1, got 2\n");  // keys in any case, as for "Output"
  // Without a package there is no directory to add, and without a module, as in the next check,
  // there is nothing to measure the package against.
  EXPECT_EQ(goTestOutput(R"({"Output":")" + failure + "\"}", module), "    file_test.go:12: want 1, got 2\n");
  EXPECT_EQ(goTestOutput(outputEvent("example.com/m/pkg2", failure)), "    file_test.go:12: want 1, got 2\n");

  // The line parser then reads the rewritten name against the component.
  const std::vector<diagnostic> found = tree.parse(goTestOutput(outputEvent("example.com/m/pkg2", failure), module));
  ASSERT_EQ(found.size(), 1u);
  // Without the rewriting this would be web/file_test.go, which does not exist.
  EXPECT_EQ(found[0].Path, "web/pkg2/file_test.go");
  EXPECT_EQ(found[0].Range.Start.Line, 12);
}

TEST(ReadGoModule, TakesThePathOfTheModuleLine) {
  // The keyword must be a whole word with a path after it, so "modulex" and a bare "module" give
  // nothing. Blank lines, comments, indentation and carriage returns are passed over, and double
  // quotes or backquotes around the path are removed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"module example.com/m\n\ngo 1.19\n", "example.com/m"},
      {"// a comment\r\n\r\n\tmodule   example.com/m  // trailing\r\n", "example.com/m"},
      {"module \"example.com/quoted\"\n", "example.com/quoted"},
      {"module `example.com/raw`", "example.com/raw"},
      {"go 1.19\nrequire example.com/other v1.0.0\n", ""},
      {"modulex example.com/m\nmodule\n", ""},
      {"", ""},
  };
  parserWorkspace tree;
  const std::string root = tree.component().Root;
  // A missing file gives an empty Path instead of an error.
  EXPECT_EQ(readGoModule(root).Path, "");  // no go.mod at all
  for (const auto& [content, want] : cases) {
    // The file is replaced for each case, and the unnamed stream closes it before it is read.
    std::ofstream(root + "/go.mod", std::ios::trunc) << content;
    const goModule module = readGoModule(root);
    // Root is filled in even when no module path was found.
    EXPECT_EQ(module.Root, root);
    EXPECT_EQ(module.Path, want) << content;
  }
}

TEST(GoTestOutput, AnOverlongLineEndsTheReading) {
  const std::string before = "{\"Output\":\"kept\\n\"}\n";
  // Neither the long line nor the one after it appears, and what was read before it is kept.
  EXPECT_EQ(goTestOutput(before + std::string(5 * MiB, '{') + "\nlost\n"), "kept\n");
  // A line of 3 MiB still passes, so the limit here is wider than the line parser's 1 MiB. This
  // output has no line feed, so "next" follows it directly.
  const std::string big(3 * MiB, 'o');
  EXPECT_EQ(goTestOutput(before + "{\"Output\":\"" + big + "\"}\nnext\n"), "kept\n" + big + "next\n");
}

}  // namespace
}  // namespace devtools
