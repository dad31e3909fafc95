// The "regex" domain: match iteration (empty matches, context at the resume
// point, multi-byte characters), replacement templates, compile errors, and
// hostile patterns and inputs that must end in a clear answer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "devtools/utilities/utility_domains.h"
#include "devtools/utilities/utility_test_support.h"

namespace devtools {
namespace {

using testing::callUtility;
using testing::errorOf;
using testing::outputOf;
using testing::utilityArgs;

base::Json optionsWith(const std::string& pattern) { return base::Json::object({{"pattern", pattern}}); }

pluginsdk::ToolOutcome regex(const std::string& operation, const std::string& input, base::Json options) {
  base::Json args = utilityArgs("regex", operation, input);
  args["options"] = std::move(options);
  return callUtility(args);
}

base::Json json(const std::string& text) {
  auto parsed = base::parseJson(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : base::Json();
}

struct FindCase {
  std::string pattern;
  std::string input;
  std::string want;  // JSON text of the output
};

TEST(RegexUtilityTest, FindIteratesLikeGo) {
  const std::vector<FindCase> cases = {
      // An empty match right after a match does not count.
      {"a*", "baaab", R"([[""], ["aaa"], [""]])"},
      {"(?:)", "abc", R"([[""], [""], [""], [""]])"},
      // Empty matches step over whole characters, not bytes.
      {"(?:)", "\xC3\xA9x", R"([[""], [""], [""]])"},
      // The text before the resume point still counts as context.
      {"\\b\\w", "ab cd", R"([["a"], ["c"]])"},
      {"^a", "aa", R"([["a"]])"},
      {"a$", "aa", R"([["a"]])"},
      // Lazy quantifiers and non-capturing groups.
      {"<.+?>", "<a><b>", R"([["<a>"], ["<b>"]])"},
      {"(?:ab)+(c)?", "ababx", R"([["abab", ""]])"},
      // Perl classes and case folding.
      {"(?i)\\d+[A-Z]", "12a 3B", R"([["12a"], ["3B"]])"},
      {"(\\w+)@(\\w+)\\.com", "x a@b.com y c@d.com", R"([["a@b.com", "a", "b"], ["c@d.com", "c", "d"]])"},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.pattern + " on " + c.input);
    EXPECT_EQ(outputOf(regex("find", c.input, optionsWith(c.pattern))), json(c.want));
  }
}

TEST(RegexUtilityTest, FindLimit) {
  struct Case {
    base::Json limit;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {base::Json(), 6},  {base::Json(-1.0), 6}, {base::Json(-5.0), 6},      {base::Json(2.0), 2},
      {base::Json(6.0), 6}, {base::Json(1e9), 6},  {base::Json(" 3 "), 3},     {base::Json("three"), 6},
      {base::Json(1.7), 1}, {base::Json(true), 6}, {base::Json(-1e300), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit.dump());
    base::Json options = optionsWith("a");
    if (!c.limit.is_null()) options["limit"] = c.limit;
    base::Json output = outputOf(regex("find", "aaaaaa", options));
    ASSERT_TRUE(output.is_array());
    EXPECT_EQ(output.size(), c.want);
  }
}

struct ReplaceCase {
  std::string pattern;
  std::string input;
  std::string replacement;
  std::string want;
};

TEST(RegexUtilityTest, ReplaceExpandsTemplatesLikeGo) {
  const std::vector<ReplaceCase> cases = {
      {"a*", "baaab", "-", "-b-b-"},
      {"(?:)", "\xC3\xA9", "-", "-\xC3\xA9-"},
      {"(\\w+) (\\w+)", "hello world", "$2 $1", "world hello"},
      // The name is the longest run of name characters: $1x is group "1x".
      {"(a)", "a", "$1x", ""},
      {"(a)", "a", "${1}x", "ax"},
      {"(a)", "a", "$$1", "$1"},
      {"(a)", "a", "$$$1", "$a"},
      // A dollar that starts no reference stays.
      {"(a)", "a", "$", "$"},
      {"(a)", "a", "$!", "$!"},
      {"(a)", "a", "${", "${"},
      {"(a)", "a", "${1", "${1"},
      {"(a)", "a", "${}", "${}"},
      // Leading zeros make a name, not a number; unknown groups are empty.
      {"(a)", "a", "[$01]", "[]"},
      {"(a)", "a", "[$2]", "[]"},
      {"(a)", "a", "[$0]", "[a]"},
      // Named groups, with letters of any script ending a name.
      {"(?P<w>a)", "a", "${w}!", "a!"},
      {"(?P<w>a)", "a", "$w!", "a!"},
      {"(?P<w>a)", "a", "$w\xC3\xA9", ""},
      {"(?P<w>a)", "a", "${w}\xC3\xA9", "a\xC3\xA9"},
      // The shorter (?<name>) form as well.
      {"(?<y>\\d+)-(?<m>\\d+)", "on 2024-05", "${m}/$y", "on 05/2024"},
      // A name shared by two groups means the first that took part.
      {"(?P<v>a)|(?P<v>b)", "ab", "<$v>", "<a><b>"},
      // A group that did not take part is empty.
      {"(a)|(b)", "ab", "[$1$2]", "[a][b]"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.pattern + " / " + c.replacement + " on " + c.input);
    base::Json options = optionsWith(c.pattern);
    options["replacement"] = c.replacement;
    EXPECT_EQ(outputOf(regex("replace", c.input, options)), c.want);
  }
}

TEST(RegexUtilityTest, ReplacementDefaultsToEmptyAndIsTrimmed) {
  EXPECT_EQ(outputOf(regex("replace", "a-b-c", optionsWith("-"))), "abc");
  base::Json options = optionsWith("-");
  options["replacement"] = "  +  ";
  EXPECT_EQ(outputOf(regex("replace", "a-b", options)), "a+b");
}

TEST(RegexUtilityTest, GroupNameRewriteLeavesLiteralsAlone) {
  struct Case {
    std::string pattern;
    std::string input;
    bool want;
  };
  const std::vector<Case> cases = {
      {"[(?<a>]", "<", true},          // inside a class
      {"[](?<a>]", "]", true},         // a leading ] is a member
      {"[[:alpha:](?<]", "<", true},   // after a POSIX class, still inside
      {"\\(?<a>", "x<a>", true},       // an escaped parenthesis
      {"\\Q(?<a>\\E", "(?<a>", true},  // a quoted run
      {"\\Q(?<a>\\E", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(outputOf(regex("test", c.input, optionsWith(c.pattern))), c.want);
  }
}

TEST(RegexUtilityTest, CompileErrorsAreWordedLikeGo) {
  struct Case {
    std::string pattern;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"(a", "missing closing ): `(a`"},
      {"(?<n>a", "missing closing ): `(?<n>a`"},
      {"a)", "unexpected ): `a)`"},
      {"[a", "missing closing ]: `[a`"},
      {"a**", "invalid nested repetition operator: `**`"},
      {"*", "missing argument to repetition operator: `*`"},
      {"x{1001}", "invalid repeat count: `{1001}`"},
      {"((a{1000}){1000}){1000}", "invalid repeat count: `{1000}`"},
      {"[z-a]", "invalid character class range: `z-a`"},
      {"\\p{Klingon}", "invalid character class range: `\\p{Klingon}`"},
      // No back-references and no look-around.
      {"(a)\\1", "invalid escape sequence: `\\1`"},
      {"(?=a)", "invalid or unsupported Perl syntax: `(?=`"},
      {"(?<!a)b", "invalid or unsupported Perl syntax: `(?<`"},
      {"a\\", "trailing backslash at end of expression: ``"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(errorOf(regex("test", "a", optionsWith(c.pattern))), "error parsing regexp: " + c.want);
  }
  // Compiled before the operation is looked at.
  EXPECT_EQ(errorOf(regex("bogus", "a", optionsWith("(a"))), "error parsing regexp: missing closing ): `(a`");
}

TEST(RegexUtilityTest, InvalidUtf8PatternIsRefused) {
  std::string text = errorOf(regex("test", "a", optionsWith("a\xff")));
  EXPECT_EQ(text.rfind("error parsing regexp: invalid UTF-8", 0), 0u) << text;
}

TEST(RegexUtilityTest, InvalidUtf8InputGivesValidResults) {
  const std::string input = "a\xff" "b\xC3";
  base::Json found = outputOf(regex("find", input, optionsWith("[ab]")));
  EXPECT_EQ(found, json(R"([["a"], ["b"]])"));
  base::Json options = optionsWith("b");
  options["replacement"] = "B";
  auto outcome = regex("replace", input, options);
  EXPECT_EQ(outputOf(outcome), "a\xff" "B\xC3");
  ASSERT_TRUE(outcome.value);
  EXPECT_NE(outcome.value->Output.find(R"("a\ufffdB\ufffd")"), std::string::npos) << outcome.value->Output;
}

TEST(RegexUtilityTest, CatastrophicLookingPatternsRunInLinearTime) {
  // Each of these takes exponential time with a backtracking engine; here
  // the answer is plain and the input is long enough that backtracking would
  // never finish.
  const std::string as(100000, 'a');
  EXPECT_EQ(outputOf(regex("test", as + "!", optionsWith("^(a+)+$"))), false);
  EXPECT_EQ(outputOf(regex("test", as, optionsWith("^(a|a)*$"))), true);
  EXPECT_EQ(outputOf(regex("test", as + "b", optionsWith("(x+x+)+y"))), false);
  EXPECT_EQ(outputOf(regex("find", as + "!", optionsWith("(a*)*b"))), base::Json());
  base::Json options = optionsWith("(a+)+$");
  options["replacement"] = "<$1>";
  EXPECT_EQ(outputOf(regex("replace", "xaaa", options)), "x<aaa>");
}

std::string repeated(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(RegexUtilityTest, PatternsTooCostlyToMatchAreRefusedAsTooLarge) {
  const std::string tooLarge = "error parsing regexp: expression too large: `";
  // Group extraction costs memory in instructions times groups: 5000 nested
  // groups would take gigabytes, so would 2000 optional ones.
  const std::string nested5000 = std::string(5000, '(') + "a" + std::string(5000, ')');
  for (const std::string& pattern : {nested5000, repeated("(a?)", 2000)}) {
    for (const char* operation : {"test", "find", "replace"}) {
      SCOPED_TRACE(pattern.substr(0, 8) + " " + operation);
      EXPECT_EQ(errorOf(regex(operation, "a", optionsWith(pattern))), tooLarge + pattern + "`");
    }
  }
  // RE2 parses before it checks its own size limit; the parse of long
  // patterns and of many Unicode classes is what is bounded here.
  const std::string unicode = repeated("\\pL", 1001);
  EXPECT_EQ(errorOf(regex("test", "a", optionsWith(unicode))), tooLarge + unicode + "`");
  const std::string huge(16 * 1024 * 1024, 'a');
  std::string text = errorOf(regex("test", "a", optionsWith(huge)));
  EXPECT_EQ(text, tooLarge + std::string(1024, 'a') + "...`");

  // Just inside the bounds the same shapes work.
  const std::string nested1000 = std::string(1000, '(') + "a" + std::string(1000, ')');
  base::Json found = outputOf(regex("find", "xa", optionsWith(nested1000)));
  ASSERT_TRUE(found.is_array());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], base::Json(std::vector<std::string>(1001, "a")));
  EXPECT_EQ(outputOf(regex("find", "aa", optionsWith(repeated("(a?)", 500))))[0][0], "aa");
  EXPECT_EQ(outputOf(regex("test", "\xC3\xA9", optionsWith(repeated("\\pL?", 100)))), true);
  // Deep nesting without groups costs nothing extra.
  const std::string plain = repeated("(?:", 10000) + "a" + std::string(10000, ')');
  EXPECT_EQ(outputOf(regex("find", "ba", optionsWith(plain))), json(R"([["a"]])"));
}

TEST(RegexUtilityTest, ResultsThatWouldFloodMemoryAreRefused) {
  // Two million empty matches would be a result no frame can carry.
  const std::string as(2 * 1024 * 1024, 'a');
  EXPECT_EQ(errorOf(regex("find", as, optionsWith("x*"))), "regex find result would exceed 67108864 bytes");
  // A limit keeps the same search small.
  base::Json limited = optionsWith("x*");
  limited["limit"] = 3;
  EXPECT_EQ(outputOf(regex("find", as, limited)).size(), 3u);

  // A replacement repeated at every position, or a template that copies a
  // long match many times over.
  base::Json everywhere = optionsWith("(?:)");
  everywhere["replacement"] = std::string(100, 'r');
  EXPECT_EQ(errorOf(regex("replace", as, everywhere)), "regex replace result would exceed 67108864 bytes");
  base::Json copies = optionsWith("a+");
  std::string templ;
  for (int i = 0; i < 40; ++i) templ += "$0";
  copies["replacement"] = templ;
  EXPECT_EQ(errorOf(regex("replace", as, copies)), "regex replace result would exceed 67108864 bytes");
  // Below the limit the same kinds of call succeed.
  copies["replacement"] = "$0$0";
  EXPECT_EQ(outputOf(regex("replace", as, copies)).get<std::string>().size(), 2 * as.size());
}

TEST(RegexUtilityTest, LongScansStopWhenTheCallIsCanceled) {
  auto cancelable = base::withCancel(base::background());
  cancelable.cancel();
  base::Json args = utilityArgs("regex", "find", std::string(1 << 20, 'a'));
  args["options"] = optionsWith("a");
  auto outcome = runUtility(cancelable.ctx, args);
  EXPECT_EQ(errorOf(outcome), "context canceled");
  args["operation"] = "replace";
  EXPECT_EQ(errorOf(runUtility(cancelable.ctx, args)), "context canceled");
}

const std::string overBudget = "regular expression work exceeded its budget";

TEST(RegexUtilityTest, AMatchTooLargeToInterruptIsRefusedBeforeItStarts) {
  // A pattern of about three thousand instructions that RE2 can only run in
  // its NFA: over a mebibyte one match would take half a minute, which no
  // cancellation could cut short.
  const std::string slow = "(?:a?){1000}a{1000}!";
  const std::string mebibyte(1 << 20, 'a');
  for (const char* operation : {"test", "find", "replace"}) {
    SCOPED_TRACE(operation);
    const std::string text = errorOf(regex(operation, mebibyte, optionsWith(slow)));
    EXPECT_EQ(text.rfind(overBudget + ": a pattern of ", 0), 0u) << text;
    EXPECT_NE(text.find(" bytes at once, not 1048576; use a simpler pattern or a shorter input"), std::string::npos)
        << text;
  }
  // The same pattern over a short input is answered as before.
  EXPECT_EQ(outputOf(regex("test", std::string(2000, 'a') + "!", optionsWith(slow))), true);
  EXPECT_EQ(outputOf(regex("find", "xaa!", optionsWith("(?:a?){3}a{2}!"))), json(R"([["aa!"]])"));
}

TEST(RegexUtilityTest, WorkPastTheTimeBudgetEndsWithAClearError) {
  // Every match of a(?:.*Z)? runs to the end of the input to look for a Z,
  // so finding all of them in a mebibyte of "a" is quadratic (minutes).
  const std::string mebibyte(1 << 20, 'a');
  const regexLimits quick{.time = std::chrono::milliseconds(200)};
  for (const char* operation : {"find", "replace"}) {
    SCOPED_TRACE(operation);
    auto output = regexUtility(base::background(), operation, mebibyte, optionsWith("a(?:.*Z)?"), quick);
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error().text().rfind(overBudget + " of 200ms after ", 0), 0u)
        << output.error().text();
  }
  // Within the budget the same operations answer in full.
  auto found = regexUtility(base::background(), "find", "aaZaa", optionsWith("a(?:.*Z)?"), quick);
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(*found, json(R"([["aaZ"], ["a"], ["a"]])"));
}

TEST(RegexUtilityTest, ACancelledPathologicalCallEndsWithTheCancellation) {
  auto cancelable = base::withCancel(base::background());
  base::Json args = utilityArgs("regex", "find", std::string(1 << 20, 'a'));
  args["options"] = optionsWith("a(?:.*Z)?");
  auto call = std::async(std::launch::async, [&] { return runUtility(cancelable.ctx, args); });
  // Whether the cancellation comes before the first match or during the
  // scan, the call ends with it; a call that went on would take minutes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  cancelable.cancel();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(errorOf(call.get()), "context canceled");
}

TEST(RegexUtilityTest, LongInputsWithManyMatchesStayWithinTheBudget) {
  // A quarter of a million successive matches over a mebibyte on one line:
  // each match stops soon after it starts, whatever is left of the input.
  std::string words;
  while (words.size() < (1u << 20)) words += "word ";
  base::Json options = optionsWith("\\w+");
  options["replacement"] = "x";
  std::string want;
  for (std::size_t i = 0; i < words.size() / 5; ++i) want += "x ";
  want.pop_back();  // the input is trimmed
  const base::Json replaced = outputOf(regex("replace", words, options));
  ASSERT_TRUE(replaced.is_string());
  EXPECT_TRUE(replaced == want) << replaced.get<std::string>().size() << " bytes, not " << want.size();
  // A large but ordinary pattern over a long input.
  const std::string letters(40000, 'b');
  EXPECT_EQ(outputOf(regex("test", letters + "\xC3\xA9", optionsWith("\\pL\xC3\xA9"))), true);
}

}  // namespace
}  // namespace devtools
