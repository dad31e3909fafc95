// Answer costs, worked out character by character the way the JSON writer
// escapes, and the cuts that keep a text or a value within a budget.
#include "devtools/core/answer_budget.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/utf8.h"
#include "devtools/core/bounded_buffer.h"

namespace devtools {
namespace {

// Texts that cost less than this are never cut to make a value fit.
constexpr size_t shortestCutText = 4096;

// One character as the writer escapes it: its bytes in the text, its length
// once escaped (in the data), and what it costs in the data and in the
// output together.
struct character {
  size_t bytes;
  size_t escaped;
  size_t cost;
};

// What each ASCII byte costs: printable ones 1 + 1, a quote or backslash
// (\" or \\) 2 + 4, the short escapes (\n) 2 + 3, everything else the JSON
// writer escapes (\u00XX) 6 + 7.
constexpr std::array<unsigned char, 128> asciiCosts = [] {
  std::array<unsigned char, 128> costs{};
  for (size_t c = 0; c < costs.size(); ++c) costs[c] = c < 0x20 ? maxTextByteCost : 2;
  for (unsigned char c : {'<', '>', '&'}) costs[c] = maxTextByteCost;
  for (unsigned char c : {'"', '\\'}) costs[c] = 6;
  for (unsigned char c : {'\b', '\f', '\n', '\r', '\t'}) costs[c] = 5;
  return costs;
}();

character characterAt(std::string_view text, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  if (p[0] < 0x80) {
    const size_t cost = asciiCosts[p[0]];
    // 2 is 1 + 1, 5 is 2 + 3, 6 is 2 + 4, 13 is 6 + 7.
    return {1, cost == 2 ? size_t{1} : cost == maxTextByteCost ? size_t{6} : size_t{2}, cost};
  }
  const int length = base::validUtf8SequenceLength(p, text.size() - at);
  // Not UTF-8: written as \ufffd, byte by byte.
  if (length == 0) return {1, 6, maxTextByteCost};
  // The line and paragraph separators are written as \u2028 and \u2029.
  if (length == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) return {3, 6, maxTextByteCost};
  const auto bytes = static_cast<size_t>(length);
  return {bytes, bytes, 2 * bytes};
}

// The whole text: its length once escaped, and its cost.
struct measures {
  size_t escaped = 0;
  size_t cost = 0;
};
measures measure(std::string_view text) {
  measures sum;
  for (size_t i = 0; i < text.size();) {
    const character c = characterAt(text, i);
    sum.escaped += c.escaped;
    sum.cost += c.cost;
    i += c.bytes;
  }
  return sum;
}

// Every text inside the value; records embedded in it become generic values
// first, so that their texts can be reached.
void collectTexts(base::Json& value, std::vector<base::Json*>& texts) {
  if (base::isEmbeddedRecord(value)) {
    auto generic = base::embeddedRecordValue(value);
    if (!generic.ok()) return;
    value = std::move(*generic);
  }
  if (value.is_string()) {
    texts.push_back(&value);
  } else if (value.is_structured()) {
    for (auto& element : value) collectTexts(element, texts);
  }
}

// The newest part of `text` that, after the marker line, costs at most
// `budget`; a marker it already starts with is not counted twice.
std::string cutToTail(std::string_view text, size_t budget) {
  if (text.substr(0, outputTruncatedMarker.size()) == outputTruncatedMarker) {
    text.remove_prefix(outputTruncatedMarker.size());
  }
  const size_t room = budget - std::min(budget, textCost(outputTruncatedMarker));
  std::string cut(outputTruncatedMarker);
  cut.append(text.substr(tailWithin(text, room)));
  return cut;
}

}  // namespace

size_t textCost(std::string_view text) { return measure(text).cost; }

size_t answerCost(const base::Json& value, int depth) {
  auto compact = base::encodeJson(value);
  auto indented = base::encodeJsonIndent(value);
  if (!compact.ok() || !indented.ok()) return 0;
  const auto lines = static_cast<size_t>(std::count(indented->begin(), indented->end(), '\n'));
  // The output's quotes, and the deeper indentation of every line after
  // the first.
  return compact->size() + measure(*indented).escaped + 2 + lines * 2 * static_cast<size_t>(std::max(depth, 0));
}

size_t headWithin(std::string_view text, size_t budget) {
  size_t cost = 0;
  size_t end = 0;
  while (end < text.size()) {
    const character c = characterAt(text, end);
    if (cost + c.cost > budget) break;
    cost += c.cost;
    end += c.bytes;
  }
  return end;
}

size_t tailWithin(std::string_view text, size_t budget) {
  const size_t total = textCost(text);
  size_t dropped = 0;
  size_t start = 0;
  while (total - dropped > budget) {
    const character c = characterAt(text, start);
    dropped += c.cost;
    start += c.bytes;
  }
  return start;
}

bool fitTexts(base::Json& value, size_t budget, int depth) {
  if (answerCost(value, depth) <= budget) return true;
  std::vector<base::Json*> texts;
  collectTexts(value, texts);
  const size_t total = answerCost(value, depth);
  if (total <= budget) return true;
  const size_t excess = total - budget;

  struct text {
    base::Json* value;
    size_t cost;
  };
  std::vector<text> costs;
  size_t longest = 0;
  for (base::Json* t : texts) {
    const size_t cost = textCost(t->get_ref<const std::string&>());
    costs.push_back({t, cost});
    longest = std::max(longest, cost);
  }
  // What cutting every text down to `level` saves.
  auto saved = [&](size_t level) {
    size_t sum = 0;
    for (const text& t : costs) sum += t.cost > level ? t.cost - level : 0;
    return sum;
  };
  // The highest level that saves enough: as few texts as possible are cut,
  // and those by as little as possible.
  size_t low = shortestCutText;
  size_t high = std::max(longest, low);
  const bool enough = saved(low) >= excess;
  while (enough && low < high) {
    const size_t mid = low + (high - low + 1) / 2;
    if (saved(mid) >= excess) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  for (const text& t : costs) {
    if (t.cost > low) *t.value = cutToTail(t.value->get_ref<const std::string&>(), low);
  }
  return enough && answerCost(value, depth) <= budget;
}

}  // namespace devtools
