// The ripgrep half of code search: the argument list rg is given, the
// reading of its JSON events (also crafted ones), and its exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/core/child_process.h"
#include "devtools/search/ripgrep_search.h"
#include "search_fixture.h"

namespace searchtest {
namespace {

using devtools::codeSearchMatch;
using devtools::readRipgrepMatches;

// The tests compare whole argument lists, so order counts here as much as content: a flag moved in
// the code under test must move here too.
const std::vector<std::string> commonArguments = {
    "--json", "--line-number", "--column", "--hidden", "--max-filesize", "2M",
    "--glob", "!.git/**", "--glob", "!node_modules/**", "--glob", "!vendor/**",
    "--glob", "!dist/**", "--glob", "!build/**", "--glob", "!target/**"};

// The shared flags come first, then what one query adds, ending in "--", the pattern and the
// targets.
std::vector<std::string> withCommon(const std::vector<std::string>& rest) {
  std::vector<std::string> all = commonArguments;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

TEST_F(searchToolTest, ArgumentsFollowTheModeLanguageAndTargets) {
  // A text query goes through as a regular expression, its dot unescaped, and the root as target
  // becomes ".".
  auto text = devtools::ripgrepArguments(workspace(), query("a.b"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, withCommon({"--", "a.b", "."}));

  // Pattern and second target both begin with a dash; standing after "--", rg reads them as
  // pattern and path, not as options. The language loses its dot and capitals to give "*.py", and
  // targets are made relative to the root.
  auto literal = query("--output=/tmp/x", "literal");
  literal.language = ".PY";
  literal.targets = {root_ + "/src", root_ + "/-rf"};
  auto literalArgs = devtools::ripgrepArguments(workspace(), literal);
  ASSERT_TRUE(literalArgs.ok());
  EXPECT_EQ(*literalArgs, withCommon({"--fixed-strings", "--glob", "*.py", "--", "--output=/tmp/x", "src", "-rf"}));

  // Symbol mode wraps the name in a declaration pattern, so it stays a regular expression without
  // --fixed-strings. "func Run(" matches, while "func Runner" fails at the closing \b.
  auto symbol = query("Run", "symbol");
  symbol.language = "golang";
  auto symbolArgs = devtools::ripgrepArguments(workspace(), symbol);
  ASSERT_TRUE(symbolArgs.ok());
  EXPECT_EQ(*symbolArgs,
            withCommon({"--glob", "*.go", "--",
                        "\\b(?:func|type|class|interface|struct|enum|def|fn|trait|const|let|var)\\s+Run\\b", "."}));
}

TEST_F(searchToolTest, RipgrepRunsInTheRootWithExactlyThoseArguments) {
  write("src/a.py", "needle\n");
  load();
  // $0 is the script's own path, so both records land beside it in data_. Exit code 1 is rg's "no
  // match", which lets the search succeed with no output to parse.
  ripgrepStandin("pwd > \"$0.dir\"\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 1\n");
  auto ran = search(base::Json::object(
      {{"query", "-e x"}, {"mode", "literal"}, {"language", "Python"}, {"paths", base::Json::array({"src"})}}));
  ASSERT_EQ(ran.error, "");
  EXPECT_EQ(ran.data["engine"], "ripgrep");
  std::string expected;
  // One argument per line: "-e x" staying on a single line shows that it was neither split at the
  // space nor run through a shell.
  for (const std::string& arg : withCommon({"--fixed-strings", "--glob", "*.py", "--", "-e x", "src"})) {
    expected += arg + "\n";
  }
  EXPECT_EQ(fileText(data_ + "/rg-standin.args"), expected);
  EXPECT_EQ(fileText(data_ + "/rg-standin.dir"), root_ + "\n");
}

TEST_F(searchToolTest, OnlyMatchEventsBecomeMatchesOnePerSubmatch) {
  // Lines that are not JSON, other event types and match events with unusable fields are skipped
  // without failing the reading. Line number "seven" is not a number, and 1e300 fits no 64-bit
  // integer. "bytes" fields carry base64, which rg uses for text that is not valid UTF-8.
  const std::string output =
      R"({"type":"begin","data":{"path":{"text":"./a.go"}}})" "\n"
      R"({"type":"match","data":{"path":{"text":"./a.go"},"lines":{"text":"x := y + x\r\n"},"line_number":4,)"
      R"("absolute_offset":0,"submatches":[{"match":{"text":"x"},"start":0,"end":1},{"match":{"text":"x"},"start":9,"end":10}]}})" "\n"
      "not json at all\n"
      R"({"type":"context","data":{"path":{"text":"./a.go"},"lines":{"text":"x"},"line_number":5,"submatches":[]}})" "\n"
      R"({"type":"match","data":{"path":{"text":"./b.go"},"lines":{"text":"x"},"line_number":"seven","submatches":[{"match":{"text":"x"},"start":0,"end":1}]}})" "\n"
      R"({"type":"match","data":{"path":{"bytes":"L2Jh/y50eHQ="},"lines":{"bytes":"YmFkIP/+IHggeAo="},"line_number":1,)"
      R"("submatches":[{"match":{"text":"x"},"start":7,"end":8}]}})" "\n"
      R"({"type":"match","data":{"path":{"text":"./c.go"},"lines":{"text":"x"},"line_number":1e300,"submatches":[{"match":{"text":"x"},"start":0,"end":1}]}})" "\n"
      R"({"type":"match","data":"nothing"})" "\n"
      R"({"type":"summary","data":{}})" "\n";
  auto matches = readRipgrepMatches(output, 100);
  ASSERT_TRUE(matches.ok()) << matches.error().text();
  // Columns are the byte offset plus one, so start 9 gives column 10. Invalid bytes count one
  // each, and the line ending is cut from Text.
  const std::vector<codeSearchMatch> expected = {
      {.Path = "./a.go", .Line = 4, .Column = 1, .Text = "x := y + x", .Match = "x", .MatchStart = 0, .MatchEnd = 1},
      {.Path = "./a.go", .Line = 4, .Column = 10, .Text = "x := y + x", .Match = "x", .MatchStart = 9, .MatchEnd = 10},
      {.Path = "/ba\xff.txt", .Line = 1, .Column = 8, .Text = "bad \xff\xfe x x", .Match = "x", .MatchStart = 7,
       .MatchEnd = 8},
  };
  EXPECT_EQ(*matches, expected);
}

TEST_F(searchToolTest, TheLimitStopsTheReadingInsideAnEvent) {
  // Fifty one-byte submatches in one event. Their offsets run past the three-byte line text, and
  // the reading is expected to take them as given.
  std::string submatches;
  for (int i = 0; i < 50; ++i) {
    if (i > 0) submatches += ",";
    submatches += R"({"match":{"text":"x"},"start":)" + std::to_string(i) + R"(,"end":)" + std::to_string(i + 1) + "}";
  }
  const std::string event = R"({"type":"match","data":{"path":{"text":"a"},"lines":{"text":"xxx"},"line_number":1,"submatches":[)" +
                            submatches + "]}}\n";
  auto three = readRipgrepMatches(event + event, 3);
  ASSERT_TRUE(three.ok());
  ASSERT_EQ(three->size(), 3u);
  EXPECT_EQ((*three)[2].MatchStart, 2);
  // All 50 of the first event and 10 of the second.
  auto crossing = readRipgrepMatches(event + event, 60);
  ASSERT_TRUE(crossing.ok());
  EXPECT_EQ(crossing->size(), 60u);
  // A limit of zero means no matches, not unlimited ones.
  auto none = readRipgrepMatches(event, 0);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(searchToolTest, AnOutputLineOverFourMiBFailsTheReading) {
  // A line of exactly maxRipgrepEventBytes is already refused, and the readable line before it
  // does not save the result.
  const std::string huge(devtools::maxRipgrepEventBytes, 'x');
  auto failed = readRipgrepMatches("{}\n" + huge + "\n", 10);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "ripgrep output line is longer than 4 MiB");
  // Up to the limit, the reading never gets there.
  const std::string event =
      R"({"type":"match","data":{"path":{"text":"a"},"lines":{"text":"x"},"line_number":1,"submatches":[{"match":{"text":"x"},"start":0,"end":1}]}})";
  auto stopped = readRipgrepMatches(event + "\n" + huge, 1);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->size(), 1u);
}

// This test runs the real rg, so it fails where none is installed.
TEST_F(searchToolTest, ExitCodeOneIsNoMatchAndTwoIsAFailure) {
  write("a.txt", "hay\n");
  auto rg = devtools::lookPath("rg");
  ASSERT_TRUE(rg.ok()) << "rg must be on the search path";
  auto none = devtools::searchWithRipgrep(base::background(), *rg, workspace(), query("needle"));
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_TRUE(none->empty());
  // rg's default engine has no look-ahead, so it rejects this pattern with exit code 2.
  auto refused = devtools::searchWithRipgrep(base::background(), *rg, workspace(), query("(?=x)"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find("exit code 2"), std::string::npos) << refused.error().text();
  auto found = devtools::searchWithRipgrep(base::background(), *rg, workspace(), query("h.y"));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(matchKeys(*found), std::vector<std::string>{"a.txt:1:1:hay"});
}

}  // namespace
}  // namespace searchtest
