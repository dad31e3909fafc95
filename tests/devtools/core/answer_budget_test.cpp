// What texts and values cost in an answer, checked against the JSON writer
// and the answer frame themselves, and the cuts that keep them within a
// budget.
#include "devtools/core/answer_budget.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "devtools/core/answer_frame.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/command_runner.h"

namespace devtools {
namespace {

using devtoolstest::answerFrameBytes;

// What the text costs as the writer writes it: its escaped form, and that
// form escaped once more (quotes left out both times).
size_t writtenCost(const std::string& text) {
  std::string once;
  base::appendJsonString(once, text);
  std::string twice;
  base::appendJsonString(twice, once);
  return (once.size() - 2) + (twice.size() - 2 - 4);
}

// The text as the writer writes it, for messages.
std::string printable(const std::string& text) {
  std::string out;
  base::appendJsonString(out, text);
  return out;
}

// One character of each kind the writer treats differently, with its
// length and cost.
struct unit {
  std::string text;
  size_t cost;
};
const std::vector<unit>& units() {
  static const std::vector<unit> all = {
      {"a", 2},           {"~", 2},          {"\x7f", 2},          {"\"", 6},   {"\\", 6},
      {"\n", 5},          {"\t", 5},         {"\x01", 13},         {"\x1f", 13}, {"<", 13},
      {"&", 13},          {"\xc3\xa9", 4},   {"\xe6\xbc\xa2", 6},  {"\xf0\x9f\x98\x80", 8},
      {"\xe2\x80\xa8", 13}, {"\xff", 13},    {"\xed\xa0\x80", 39},  // a surrogate: three bytes that are not UTF-8
  };
  return all;
}

TEST(AnswerBudgetTest, TextCostIsWhatTheWriterWrites) {
  for (const unit& u : units()) {
    EXPECT_EQ(textCost(u.text), u.cost) << printable(u.text);
    EXPECT_EQ(writtenCost(u.text), u.cost) << printable(u.text);
  }
  // Random bytes, and random pieces of every kind, cost what the writer
  // makes of them.
  std::mt19937 random(20240601);
  for (int round = 0; round < 500; round++) {
    std::string text;
    const int length = static_cast<int>(random() % 200);
    for (int i = 0; i < length; i++) {
      if (round % 2 == 0) {
        text += static_cast<char>(random() % 256);
      } else {
        text += units()[random() % units().size()].text;
      }
    }
    ASSERT_EQ(textCost(text), writtenCost(text)) << printable(text);
  }
  EXPECT_EQ(maxTextByteCost, 13u);
}

TEST(AnswerBudgetTest, ValueCostIsWhatItAddsToTheAnswerFrame) {
  commandResult run;
  run.Path = "make";
  run.Args = {"CHAR=\"", "<all>"};
  run.Stdout = "line \"one\"\n\x01\xff\xe2\x80\xa8";
  const std::vector<base::Json> values = {
      base::Json::object({{"text", "plain"}}),
      base::Json::object({{"text", "\"\\\n\x01<>&\xc3\xa9"}, {"n", 1.5}, {"list", {1, "two", nullptr, true}}}),
      base::Json::object({{"nested", {{"deeper", {{"deepest", base::Json::array({"a\tb", base::Json::object()})}}}}}}),
      base::Json::object({{"record", *base::recordJson(run)}}),
  };
  // The envelope around the value is the same for every value (an empty
  // object has no data at all).
  const base::Json reference = base::Json::object({{"x", 0}});
  const size_t envelope = answerFrameBytes(structuredResult(reference)) - answerCost(reference);
  for (const base::Json& value : values) {
    EXPECT_EQ(answerFrameBytes(structuredResult(value)), envelope + answerCost(value)) << value;
    // Two levels deep, as an element of a list in the answer's object.
    const base::Json listed = base::Json::object({{"jobs", base::Json::array({value})}});
    const base::Json placeholder = base::Json::object({{"jobs", base::Json::array({nullptr})}});
    EXPECT_EQ(answerCost(listed) - answerCost(placeholder), answerCost(value, 2) - answerCost(nullptr, 2)) << value;
  }
}

TEST(AnswerBudgetTest, CutsKeepWholeCharactersWithinTheBudget) {
  for (const unit& u : units()) {
    std::string text;
    for (int i = 0; i < 100; i++) text += u.text;
    for (size_t budget : {size_t{0}, u.cost - 1, u.cost, u.cost + 1, 37 * u.cost + u.cost / 2, 100 * u.cost,
                          1000 * u.cost}) {
      // A surrogate's three bytes are three characters of their own.
      const size_t each = u.text == "\xed\xa0\x80" ? 1 : u.text.size();
      const size_t eachCost = u.cost / (u.text.size() / each);
      const size_t kept = std::min(text.size() / each, budget / eachCost) * each;
      SCOPED_TRACE(printable(u.text) + " within " + std::to_string(budget));
      EXPECT_EQ(headWithin(text, budget), kept);
      EXPECT_EQ(tailWithin(text, budget), text.size() - kept);
    }
  }
  // Mixed text: the cut pieces cost at most the budget, and what is left
  // of it could not hold another character (none costs more than 13).
  std::string mixed;
  for (int i = 0; i < 50; i++) {
    for (const unit& u : units()) mixed += u.text;
  }
  for (size_t budget = 0; budget < textCost(mixed) + 10; budget += 97) {
    const size_t head = headWithin(mixed, budget);
    const size_t headCost = textCost(std::string_view(mixed).substr(0, head));
    EXPECT_LE(headCost, budget);
    if (head < mixed.size()) {
      EXPECT_LT(budget - headCost, maxTextByteCost) << budget;
    }
    const size_t tail = tailWithin(mixed, budget);
    const size_t tailCost = textCost(std::string_view(mixed).substr(tail));
    EXPECT_LE(tailCost, budget);
    if (tail > 0) {
      EXPECT_LT(budget - tailCost, maxTextByteCost) << budget;
    }
  }
}

TEST(AnswerBudgetTest, FittingCutsTheLongestTextsToTheirNewestPart) {
  const std::string long1 = std::string(400'000, '\x01') + "end of one";
  const std::string long2 = std::string(300'000, 'a') + "end of two";
  const std::string medium = std::string(3000, '\x01');  // never cut: too short
  base::Json value = base::Json::object(
      {{"one", long1}, {"outer", {{"two", long2}, {"medium", medium}}}, {"n", 42}, {"list", {"x", "y"}}});
  const size_t budget = 1'000'000;
  ASSERT_GT(answerCost(value, 1), budget);
  EXPECT_TRUE(fitTexts(value, budget, 1));
  EXPECT_LE(answerCost(value, 1), budget);
  EXPECT_GT(answerCost(value, 1), budget - 100);  // no more than needed
  EXPECT_EQ(value["n"], 42);
  EXPECT_EQ(value["list"], base::Json::array({"x", "y"}));
  EXPECT_EQ(value["outer"]["medium"], medium);
  const std::string one = value["one"];
  EXPECT_EQ(one.rfind("[earlier output truncated]\n", 0), 0u);
  EXPECT_EQ(one.substr(one.size() - 10), "end of one");
  // Cut again, a text keeps one marker line.
  EXPECT_TRUE(fitTexts(value, budget / 2, 1));
  const std::string again = value["one"];
  EXPECT_EQ(again.rfind("[earlier output truncated]\n", 0), 0u);
  EXPECT_EQ(again.find("[earlier output truncated]", 1), std::string::npos);

  // What texts cannot make fit: many small values.
  base::Json numerous = base::Json::object({{"items", std::vector<int>(100'000, 7)}, {"text", long1}});
  EXPECT_FALSE(fitTexts(numerous, 100'000));
}

TEST(AnswerBudgetTest, OutputCapsLeaveHalfAnAnswerToEverythingElse) {
  for (size_t runs : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{1000}}) {
    const size_t cap = static_cast<size_t>(answerOutputCap(runs));
    EXPECT_LE(2 * std::max<size_t>(runs, 1) * cap * maxTextByteCost, answerBudget / 2) << runs;
    EXPECT_GT(2 * std::max<size_t>(runs, 1) * (cap + 1) * maxTextByteCost, answerBudget / 2) << runs;
  }
  EXPECT_EQ(answerOutputCap(0), answerOutputCap(1));
}

}  // namespace
}  // namespace devtools
