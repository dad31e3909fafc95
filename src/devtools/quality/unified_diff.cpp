// Myers' difference algorithm with the middle snake (linear space), over
// lines numbered by their text, and the hunks of a unified diff.
#include "devtools/quality/unified_diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "devtools/quality/patch_header.h"

namespace devtools {
namespace {

// The most rounds of the middle-snake search of one region: about the
// square of it in steps, so that a region far apart in both texts costs a
// bounded time.
constexpr long maxSearchRounds = 4096;

// The lines of `text`, each with its line feed; the last one may lack it.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// Marks which old lines go and which new lines come.
class lineDiffer {
 public:
  lineDiffer(std::vector<int> a, std::vector<int> b)
      : a_(std::move(a)), b_(std::move(b)), removed_(a_.size(), false), added_(b_.size(), false) {}

  void run() { compare(0, static_cast<long>(a_.size()), 0, static_cast<long>(b_.size())); }
  const std::vector<bool>& removed() const { return removed_; }
  const std::vector<bool>& added() const { return added_; }

 private:
  void replace(long aLo, long aHi, long bLo, long bHi) {
    for (long i = aLo; i < aHi; i++) removed_[static_cast<size_t>(i)] = true;
    for (long j = bLo; j < bHi; j++) added_[static_cast<size_t>(j)] = true;
  }

  int a(long i) const { return a_[static_cast<size_t>(i)]; }
  int b(long j) const { return b_[static_cast<size_t>(j)]; }

  void compare(long aLo, long aHi, long bLo, long bHi) {
    while (aLo < aHi && bLo < bHi && a(aLo) == b(bLo)) {
      aLo++;
      bLo++;
    }
    while (aLo < aHi && bLo < bHi && a(aHi - 1) == b(bHi - 1)) {
      aHi--;
      bHi--;
    }
    if (aLo == aHi || bLo == bHi) return replace(aLo, aHi, bLo, bHi);
    const std::optional<std::pair<long, long>> split = middleSnake(aLo, aHi, bLo, bHi);
    // No split found within the bound, or one that would not shrink the
    // region: the region is replaced whole.
    if (!split || (split->first == aLo && split->second == bLo) || (split->first == aHi && split->second == bHi)) {
      return replace(aLo, aHi, bLo, bHi);
    }
    compare(aLo, split->first, bLo, split->second);
    compare(split->first, aHi, split->second, bHi);
  }

  // Where the forward and the backward furthest-reaching paths of the
  // region meet (the bisection of Myers' paper, in the form of Neil
  // Fraser's diff-match-patch); none when they have not met after the bound.
  std::optional<std::pair<long, long>> middleSnake(long aLo, long aHi, long bLo, long bHi) const {
    const long n = aHi - aLo;
    const long m = bHi - bLo;
    const long rounds = std::min((n + m + 1) / 2, maxSearchRounds);
    const long offset = rounds + 1;
    const long size = 2 * rounds + 3;
    std::vector<long> forward(static_cast<size_t>(size), -1);
    std::vector<long> backward(static_cast<size_t>(size), -1);
    const auto at = [](std::vector<long>& v, long k) -> long& { return v[static_cast<size_t>(k)]; };
    at(forward, offset + 1) = 0;
    at(backward, offset + 1) = 0;
    const long delta = n - m;
    // With an odd delta the forward path meets the backward one, else the
    // other way round.
    const bool forwardMeets = delta % 2 != 0;
    long k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    for (long d = 0; d < rounds; d++) {
      for (long k1 = -d + k1start; k1 < d + 1 - k1end; k1 += 2) {
        const long k1off = offset + k1;
        long x1 = (k1 == -d || (k1 != d && at(forward, k1off - 1) < at(forward, k1off + 1)))
                      ? at(forward, k1off + 1)
                      : at(forward, k1off - 1) + 1;
        long y1 = x1 - k1;
        while (x1 < n && y1 < m && a(aLo + x1) == b(bLo + y1)) {
          x1++;
          y1++;
        }
        at(forward, k1off) = x1;
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (forwardMeets) {
          const long k2off = offset + delta - k1;
          if (k2off >= 0 && k2off < size && at(backward, k2off) != -1 && x1 >= n - at(backward, k2off)) {
            return std::make_pair(aLo + x1, bLo + y1);
          }
        }
      }
      for (long k2 = -d + k2start; k2 < d + 1 - k2end; k2 += 2) {
        const long k2off = offset + k2;
        long x2 = (k2 == -d || (k2 != d && at(backward, k2off - 1) < at(backward, k2off + 1)))
                      ? at(backward, k2off + 1)
                      : at(backward, k2off - 1) + 1;
        long y2 = x2 - k2;
        while (x2 < n && y2 < m && a(aHi - x2 - 1) == b(bHi - y2 - 1)) {
          x2++;
          y2++;
        }
        at(backward, k2off) = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!forwardMeets) {
          const long k1off = offset + delta - k2;
          if (k1off >= 0 && k1off < size && at(forward, k1off) != -1) {
            const long x1 = at(forward, k1off);
            const long y1 = x1 - (k1off - offset);
            if (x1 >= n - x2) return std::make_pair(aLo + x1, bLo + y1);
          }
        }
      }
    }
    return std::nullopt;
  }

  std::vector<int> a_;
  std::vector<int> b_;
  std::vector<bool> removed_;
  std::vector<bool> added_;
};

// One line of the edit script: kept (' '), removed ('-') or added ('+'),
// with the positions in both texts before it.
struct scriptLine {
  char kind;
  size_t oldAt;
  size_t newAt;
};

std::vector<scriptLine> editScript(const std::vector<bool>& removed, const std::vector<bool>& added) {
  std::vector<scriptLine> script;
  size_t i = 0;
  size_t j = 0;
  while (i < removed.size() || j < added.size()) {
    if (i < removed.size() && removed[i]) {
      script.push_back({'-', i++, j});
    } else if (j < added.size() && added[j]) {
      script.push_back({'+', i, j++});
    } else {
      script.push_back({' ', i++, j++});
    }
  }
  return script;
}

// "start,count" of a hunk's side; the start of an empty side is the line
// before it, and a count of one is left out, as diff -u writes them.
std::string hunkRange(size_t at, size_t count) {
  if (count == 0) return fmt::format("{},0", at);
  if (count == 1) return fmt::format("{}", at + 1);
  return fmt::format("{},{}", at + 1, count);
}

void writeLine(std::string& out, char kind, std::string_view line) {
  out += kind;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unifiedDiff(std::string_view relativePath, std::string_view before, std::string_view after) {
  if (before == after) return {};
  const std::vector<std::string_view> oldLines = splitLines(before);
  const std::vector<std::string_view> newLines = splitLines(after);
  std::unordered_map<std::string_view, int> numbers;
  const auto numbered = [&](const std::vector<std::string_view>& lines) {
    std::vector<int> out;
    out.reserve(lines.size());
    for (std::string_view line : lines) out.push_back(numbers.emplace(line, static_cast<int>(numbers.size())).first->second);
    return out;
  };
  std::vector<int> a = numbered(oldLines);
  std::vector<int> b = numbered(newLines);
  lineDiffer differ(std::move(a), std::move(b));
  differ.run();
  const std::vector<scriptLine> script = editScript(differ.removed(), differ.added());

  std::string out = patchFileHeader(relativePath);
  const size_t total = script.size();
  size_t next = 0;
  while (true) {
    size_t first = next;
    while (first < total && script[first].kind == ' ') first++;
    if (first == total) break;
    // The hunk takes every later change that fewer than twice the context
    // lines keep apart from the one before it.
    size_t last = first;
    for (size_t at = first + 1; at < total;) {
      size_t kept = at;
      while (kept < total && script[kept].kind == ' ') kept++;
      if (kept == total || kept - at > 2 * diffContextLines) break;
      last = kept;
      at = kept + 1;
    }
    const size_t start = std::max(next, first - std::min(first, diffContextLines));
    const size_t stop = std::min(last + 1 + diffContextLines, total);
    size_t oldCount = 0;
    size_t newCount = 0;
    for (size_t i = start; i < stop; i++) {
      if (script[i].kind != '+') oldCount++;
      if (script[i].kind != '-') newCount++;
    }
    out += fmt::format("@@ -{} +{} @@\n", hunkRange(script[start].oldAt, oldCount),
                       hunkRange(script[start].newAt, newCount));
    for (size_t i = start; i < stop; i++) {
      const scriptLine& line = script[i];
      writeLine(out, line.kind, line.kind == '+' ? newLines[line.newAt] : oldLines[line.oldAt]);
    }
    next = stop;
  }
  return out;
}

}  // namespace devtools
