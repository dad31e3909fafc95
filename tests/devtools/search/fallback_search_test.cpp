// The built-in scan on real trees: walk order and sorting, Go's rules for
// matches within a line, line anchors, long lines, files that are not text,
// links and pipes, the limit across files and threads, and cancellation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devtools/search/line_matcher.h"
#include "search_fixture.h"

namespace searchtest {
namespace {

using devtools::codeSearchMatch;
using devtools::searchWithGo;

std::vector<std::string> scanKeys(const base::Result<std::vector<codeSearchMatch>>& found) {
  EXPECT_TRUE(found.ok()) << found.error().text();
  return found.ok() ? matchKeys(*found) : std::vector<std::string>{};
}

std::vector<std::string> paths(const std::vector<codeSearchMatch>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.push_back(m.Path + ":" + std::to_string(m.Line));
  return out;
}

TEST_F(searchToolTest, MatchesAreSortedByPathThenLine) {
  write("b/x.txt", "n\nn\n");
  write("a-b.txt", "n\n");
  write("a/x.txt", "z\nn\n");
  write("A.txt", "n\n");
  auto found = searchWithGo(base::background(), workspace(), query("n"));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(paths(*found), (std::vector<std::string>{"A.txt:1", "a-b.txt:1", "a/x.txt:2", "b/x.txt:1", "b/x.txt:2"}));
}

TEST_F(searchToolTest, MatchesWithinALineFollowGoRules) {
  write("a.txt", "abc\n");
  // Empty matches count, but not right after a match; "b*" finds "" at 0,
  // "b" at 1 and "" at 3.
  auto found = searchWithGo(base::background(), workspace(), query("b*"));
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0].MatchStart, 0);
  EXPECT_EQ((*found)[1].Match, "b");
  EXPECT_EQ((*found)[1].Column, 2);
  EXPECT_EQ((*found)[2].MatchStart, 3);
  EXPECT_EQ((*found)[2].MatchEnd, 3);
  // Non-overlapping, left to right.
  write("a.txt", "aaaa\n");
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), query("aa"))),
            (std::vector<std::string>{"a.txt:1:1:aa", "a.txt:1:3:aa"}));
}

TEST_F(searchToolTest, AnchorsHoldAtTheEdgesOfEachLine) {
  write("a.txt", "foo\nxfoo\nfoo\r\nfoo bar\n");
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), query("^foo$"))),
            (std::vector<std::string>{"a.txt:1:1:foo", "a.txt:3:1:foo"}));
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), query("\\Afoo"))),
            (std::vector<std::string>{"a.txt:1:1:foo", "a.txt:3:1:foo", "a.txt:4:1:foo"}));
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), query("bar\\z"))),
            std::vector<std::string>{"a.txt:4:5:bar"});
  // Without anchors a match may not span lines, and \b sees a line's edge.
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), query("o\\s+x"))), std::vector<std::string>{});
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), query("\\bfoo\\b"))),
            (std::vector<std::string>{"a.txt:1:1:foo", "a.txt:3:1:foo", "a.txt:4:1:foo"}));
  // A literal dollar sign is no anchor.
  write("a.txt", "cost $5\n");
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), query("$5", "literal"))),
            std::vector<std::string>{"a.txt:1:6:$5"});
}

TEST(LineMatcher, TheWholeContentSearchFindsWhatLineByLineFinds) {
  // Patterns without anchors give the same matches whether each line is
  // searched or the whole content is searched first for the next line.
  const std::string content = "alpha beta\r\n\n  gamma_delta x\n\xff\xfeomega\n" + std::string(70000, 'q') +
                              "\nafter long\nend";
  const std::string shortContent = "word\r\nx\ty\n\n_b\n\xc3\xa9t\xc3\xa9 a.b axb\r\nlazy\r\n\r\nlast";
  // Lines over several windows, most matching only across lines.
  std::string manyLines;
  for (int i = 0; i < 3000; ++i) manyLines += i % 700 == 0 ? "a to z\n" : "alpha\n";
  const std::vector<std::string> patterns = {"a",       "\\b\\w+\\b", "\\s+",  "x*",     "(?s).",   "\\r",
                                             "[^a-z]+", "\\B",       "a\\.b", "\\n",   "t\\s*\\w", "(?i)OMEGA",
                                             "",        "\\C",       "é",     "\\pL+",   "(?s)a.*z", "a[^z]*z"};
  for (const std::string& pattern : patterns) {
    auto perLine = devtools::lineMatcher::compile(pattern, true);
    auto wholeFirst = devtools::lineMatcher::compile(pattern, false);
    ASSERT_TRUE(perLine.ok() && wholeFirst.ok()) << pattern;
    std::size_t total = 0;
    for (const std::string& text : {content, shortContent, manyLines}) {
      std::vector<codeSearchMatch> expected;
      std::vector<codeSearchMatch> found;
      EXPECT_FALSE(perLine->scan(base::background(), text, "f", 100000, expected));
      EXPECT_FALSE(wholeFirst->scan(base::background(), text, "f", 100000, found));
      EXPECT_EQ(found, expected) << pattern;
      total += expected.size();
    }
    // Only the line ending patterns find nothing, since no line holds one.
    EXPECT_EQ(total == 0, pattern == "\\n" || pattern == "\\r") << pattern;
  }
}

TEST_F(searchToolTest, ALineThatDoesNotFitEndsTheFile) {
  const std::size_t fits = devtools::maxScannedLineBytes - 1;
  write("long.txt", "needle 1\n" + std::string(fits + 1, 'x') + "\nneedle 3\n");
  write("fits.txt", "needle 1\n" + std::string(fits, 'x') + "\nneedle 3\n");
  write("last.txt", "needle 1\n" + std::string(fits, 'x'));
  write("crlf.txt", "needle 1\n" + std::string(fits - 1, 'x') + "\r\nneedle 3\n");
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), query("needle"))),
            (std::vector<std::string>{"crlf.txt:1:1:needle", "crlf.txt:3:1:needle", "fits.txt:1:1:needle",
                                      "fits.txt:3:1:needle", "last.txt:1:1:needle", "long.txt:1:1:needle"}));
  // Lines that are only counted on the way to a match are held to it too.
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), query("needle 3"))),
            (std::vector<std::string>{"crlf.txt:3:1:needle 3", "fits.txt:3:1:needle 3"}));
}

TEST_F(searchToolTest, BinaryAndInvalidUtf8FilesAreSearchedAsBytes) {
  write("bin.dat", std::string("needle\0bin needle\n\x01\x02\x03", 22));
  write("bad.txt", "bad \xff\xfe needle x\n\xc3\n\xe2\x82needle\n");
  auto found = searchWithGo(base::background(), workspace(), query("needle"));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(matchKeys(*found), (std::vector<std::string>{"bad.txt:1:8:needle", "bad.txt:3:3:needle",
                                                         "bin.dat:1:12:needle", "bin.dat:1:1:needle"}));
  EXPECT_EQ((*found)[0].Text, "bad \xff\xfe needle x");
  // Empty matches step over invalid bytes one at a time.
  write("bad.txt", "\xff\xfe");
  auto empty = searchWithGo(base::background(), workspace(), devtools::codeSearchQuery{
                                                                 .query = "x*", .mode = "text", .language = "",
                                                                 .targets = {path("bad.txt")}, .limit = 10});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 3u);
  // The record carries the bytes; its JSON replaces each with U+FFFD.
  auto json = base::recordJson((*found)[0]);
  ASSERT_TRUE(json.ok());
  auto text = base::encodeJson(*json);
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find(R"("text":"bad \ufffd\ufffd needle x")"), std::string::npos) << *text;
}

TEST_F(searchToolTest, LinksPipesAndLargeFilesAreNotRead) {
  const std::string outside = diagnosticstest::makeTempDir("devtools-search-outside");
  diagnosticstest::writeTreeFile(outside, "secret.txt", "needle\n");
  std::filesystem::create_directory_symlink(outside, path("linked-dir"));
  std::filesystem::create_symlink(outside + "/secret.txt", path("linked-file.txt"));
  ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0644), 0);
  write("big.txt", "needle\n" + std::string(devtools::maxSearchedFileBytes, 'x'));
  write("plain.txt", "needle\n");
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), query("needle"))),
            std::vector<std::string>{"plain.txt:1:1:needle"});
  std::filesystem::remove_all(outside);
}

TEST_F(searchToolTest, TargetsAreWalkedInTurnAndMissingOnesFindNothing) {
  write("one/a.txt", "n\n");
  write("two/b.txt", "n\n");
  write("two/c.txt", "n\n");
  auto search = query("n", "text", 2);
  search.targets = {path("two"), path("missing"), path("one")};
  // The limit is reached in the first target; the second is never walked.
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), search)),
            (std::vector<std::string>{"two/b.txt:1:1:n", "two/c.txt:1:1:n"}));
  search.limit = 10;
  search.targets = {path("missing"), path("two/c.txt"), path("one")};
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), search)),
            (std::vector<std::string>{"one/a.txt:1:1:n", "two/c.txt:1:1:n"}));
}

TEST_F(searchToolTest, TheLanguageFilterIgnoresLetterCase) {
  write("a.PY", "n\n");
  write("b.py", "n\n");
  write("c.pyi", "n\n");
  auto search = query("n");
  search.language = "Python";
  EXPECT_EQ(scanKeys(searchWithGo(base::background(), workspace(), search)),
            (std::vector<std::string>{"a.PY:1:1:n", "b.py:1:1:n"}));
}

TEST_F(searchToolTest, ManyFilesGiveTheSameAnswerEveryTime) {
  // Three hundred files with names in walk order, two matches each: the
  // limit keeps the first files' matches whatever thread read them.
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/f%03d.txt", i / 30, i);
    write(name, "match one\nnothing\nmatch two\n");
  }
  auto whole = searchWithGo(base::background(), workspace(), query("match", "literal", 100000));
  ASSERT_TRUE(whole.ok());
  ASSERT_EQ(whole->size(), 600u);
  for (int64_t limit : {1, 7, 255, 599}) {
    for (int run = 0; run < 3; ++run) {
      auto part = searchWithGo(base::background(), workspace(), query("match", "literal", limit));
      ASSERT_TRUE(part.ok());
      const std::vector<codeSearchMatch> expected(whole->begin(), whole->begin() + limit);
      EXPECT_EQ(*part, expected) << limit;
    }
  }
}

TEST_F(searchToolTest, AnEndedContextEndsTheWalk) {
  write("a.txt", "n\n");
  auto cancelled = base::withCancel(base::background());
  cancelled.cancel();
  auto found = searchWithGo(cancelled.ctx, workspace(), query("n"));
  ASSERT_FALSE(found.ok());
  EXPECT_TRUE(found.error().is(base::ErrorKind::canceled));
  auto timedOut = base::withTimeout(base::background(), std::chrono::nanoseconds(1));
  timedOut.ctx->wait();
  auto late = searchWithGo(timedOut.ctx, workspace(), query("n"));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().text(), "context deadline exceeded");
}

TEST_F(searchToolTest, PatternsRe2RefusesFailTheScan) {
  for (const std::string& pattern : std::vector<std::string>{"(?=x)", "(a)\\1", "[", "x{1001}", std::string(70000, 'a')}) {
    auto found = searchWithGo(base::background(), workspace(), query(pattern));
    ASSERT_FALSE(found.ok()) << pattern;
    EXPECT_EQ(found.error().text().rfind("invalid search pattern: ", 0), 0u) << found.error().text();
  }
  std::string classes;
  for (int i = 0; i < 1001; ++i) classes += "\\pL";
  EXPECT_EQ(searchWithGo(base::background(), workspace(), query(classes)).error().text(),
            "invalid search pattern: pattern too large");
  // The same text quoted as a literal is a fine pattern.
  EXPECT_TRUE(searchWithGo(base::background(), workspace(), query("(a)\\1[", "literal")).ok());
}

}  // namespace
}  // namespace searchtest
