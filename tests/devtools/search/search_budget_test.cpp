// The built-in scan's bounds on regular-expression work: windows shrink for
// large patterns without changing what is found, a line too long for one
// match of the pattern fails the scan clearly, and a scan whose every match
// is slow still ends soon after its call is cancelled.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devtools/search/line_matcher.h"
#include "search_fixture.h"

namespace searchtest {
namespace {

using devtools::codeSearchMatch;
using devtools::lineMatcher;
using devtools::searchWithGo;

// Some three thousand instructions that RE2 runs in its NFA only: a
// kilobyte of "a" costs it milliseconds, tens of kilobytes most of a second.
const std::string slowPattern = "(?:a?){1000}a{1000}!";

// An alternation of `count` pseudo-random eight-letter words, the first of
// them "needlexx": a large program.
std::string wordAlternation(int count) {
  std::mt19937 random(7);
  std::string pattern = "needlexx";
  for (int i = 1; i < count; ++i) {
    pattern += '|';
    for (int k = 0; k < 8; ++k) pattern += static_cast<char>('a' + random() % 26);
  }
  return pattern;
}

TEST(LineMatcherBudget, LargePatternsSearchSmallerWindowsAndFindTheSame) {
  auto large = lineMatcher::compile(wordAlternation(5000), false);
  auto perLine = lineMatcher::compile(wordAlternation(5000), true);
  ASSERT_TRUE(large.ok() && perLine.ok());
  // Smaller than the usual window, so several windows a file.
  ASSERT_LT(large->maxMatchBytes(), 4096u);
  std::string content;
  for (int i = 0; i < 600; ++i) content += i % 97 == 5 ? "x needlexx y\n" : "plain text line\n";
  std::vector<codeSearchMatch> expected;
  std::vector<codeSearchMatch> found;
  EXPECT_FALSE(perLine->scan(base::background(), content, "f", 1000, expected));
  EXPECT_FALSE(large->scan(base::background(), content, "f", 1000, found));
  EXPECT_EQ(found, expected);
  ASSERT_EQ(found.size(), 7u);
  EXPECT_EQ(found[0].Line, 6);
  EXPECT_EQ(found[0].Match, "needlexx");
}

TEST_F(searchToolTest, ALineTooLongForOneMatchOfThePatternFailsTheScan) {
  write("a-short.txt", std::string(1000, 'a') + "!\n");
  auto found = searchWithGo(base::background(), workspace(), query(slowPattern));
  ASSERT_TRUE(found.ok()) << found.error().text();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].Path, "a-short.txt");

  // Within the line length that ends a file's reading, but more than one
  // match of this pattern may take.
  write("b-long.txt", "first\n" + std::string(40000, 'a') + "\n");
  auto refused = searchWithGo(base::background(), workspace(), query(slowPattern));
  ASSERT_FALSE(refused.ok());
  const std::string& text = refused.error().text();
  EXPECT_EQ(text.rfind("regular expression work exceeded its budget: line 2 of b-long.txt has 40000 bytes, and a "
                       "pattern of ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(" at once; use a simpler pattern or leave that file out"), std::string::npos) << text;
  // An ordinary pattern reads the same file.
  auto plain = searchWithGo(base::background(), workspace(), query("first"));
  ASSERT_TRUE(plain.ok()) << plain.error().text();
  EXPECT_EQ(plain->size(), 1u);
}

TEST_F(searchToolTest, ACancelledScanOfSlowMatchesEndsWithTheCancellation) {
  // Each line costs the pattern most of a second and a file holds a hundred
  // of them: minutes of work, none of it a match.
  std::string slowLines;
  while (slowLines.size() + 20001 < 2 * 1024 * 1024) slowLines += std::string(20000, 'a') + "\n";
  write("slow.txt", slowLines);
  auto cancelable = base::withCancel(base::background());
  auto scan = std::async(std::launch::async,
                         [&] { return searchWithGo(cancelable.ctx, workspace(), query(slowPattern)); });
  // Before the first match or during one, the scan ends with the
  // cancellation; one that went on would take minutes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cancelable.cancel();
  ASSERT_EQ(scan.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto found = scan.get();
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().text(), "context canceled");
}

}  // namespace
}  // namespace searchtest
