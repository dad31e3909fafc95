// Line matching with a whole-content search in front: most of what a
// search reads holds no match, and is passed over by one RE2 search a
// window instead of one a line.
#include "devtools/search/line_matcher.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/utf8.h"

namespace devtools {
namespace {

// Parsing costs RE2 far more memory than the compiled program it bounds:
// some 60 bytes a pattern byte and some 40 KB a Unicode class. Patterns
// beyond these are refused before RE2 sees them.
constexpr std::size_t maxPatternBytes = 64 * 1024;
constexpr std::size_t maxUnicodeClasses = 1000;

// Content is searched whole a window at a time: whole lines, at least this
// many bytes where the pattern allows. A window without a match is only
// counted; one with a match is matched line by line, so a pattern that
// matches across lines costs at most one window's lines more, never a search
// to the end of the file for every line.
constexpr std::size_t windowBytes = 4096;

// Program size times bytes that one match may be given: about a second even
// where RE2 leaves its DFA for its NFA (some ten nanoseconds a step), so
// that a cancelled scan ends within about that. Matches ask for at most the
// whole match, which costs about a thirty-second more a step.
constexpr int64_t stepsPerMatch = 100'000'000;

std::size_t unicodeClasses(std::string_view pattern) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != '\\') continue;
    if (pattern[i + 1] == 'p' || pattern[i + 1] == 'P') ++count;
    ++i;
  }
  return count;
}

// Width of the UTF-8 sequence at `pos`, 1 for a byte that starts none (as
// Go's utf8.DecodeRuneInString steps over invalid bytes).
std::size_t runeWidth(std::string_view text, std::size_t pos) {
  const int length =
      base::validUtf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data() + pos), text.size() - pos);
  return length > 0 ? static_cast<std::size_t>(length) : 1;
}

// Length of a class name such as [:alpha:] or [:^space:] at `pos`, 0 when
// there is none (the "[" is then a plain member).
std::size_t posixClassLength(std::string_view pattern, std::size_t pos) {
  if (pattern.substr(pos, 2) != "[:") return 0;
  std::size_t i = pos + 2;
  if (i < pattern.size() && pattern[i] == '^') ++i;
  while (i < pattern.size() && pattern[i] >= 'a' && pattern[i] <= 'z') ++i;
  return pattern.substr(i, 2) == ":]" ? i + 2 - pos : 0;
}

std::size_t lineEnd(std::string_view content, std::size_t start) {
  const void* newline = std::memchr(content.data() + start, '\n', content.size() - start);
  return newline == nullptr ? content.size()
                            : static_cast<std::size_t>(static_cast<const char*>(newline) - content.data());
}

// Moves `start` and `number` past the lines that begin before `until`;
// false when one of them does not fit, which ends the reading there.
bool countLines(std::string_view content, std::size_t until, std::size_t& start, int64_t& number) {
  while (start < until) {
    const std::size_t end = lineEnd(content, start);
    if (end - start >= maxScannedLineBytes) return false;
    start = end + 1;
    ++number;
  }
  return true;
}

}  // namespace

bool mayHoldLineAnchors(std::string_view pattern) {
  // A light reading of the syntax: ^ and $ inside a character class, and
  // anything escaped or quoted by \Q...\E, are plain characters. Whatever
  // it misreads (\p{^Greek}) only counts as an anchor, which costs speed,
  // never matches.
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '^' || c == '$') return true;
    if (c == '\\') {
      if (i + 1 >= pattern.size()) return true;
      const char escaped = pattern[i + 1];
      if (escaped == 'A' || escaped == 'z') return true;
      if (escaped == 'Q') {
        const std::size_t end = pattern.find("\\E", i + 2);
        if (end == std::string_view::npos) return false;
        i = end + 2;
      } else {
        i += 2;
      }
      continue;
    }
    if (c != '[') {
      ++i;
      continue;
    }
    // A class: "]" right after the opening (or after "^") is a member.
    ++i;
    if (i < pattern.size() && pattern[i] == '^') ++i;
    if (i < pattern.size() && pattern[i] == ']') ++i;
    while (i < pattern.size() && pattern[i] != ']') {
      if (const std::size_t named = posixClassLength(pattern, i); named > 0) {
        i += named;
        continue;
      }
      i += pattern[i] == '\\' ? 2 : 1;
    }
    if (i >= pattern.size()) return true;
    ++i;
  }
  return false;
}

base::Result<lineMatcher> lineMatcher::compile(const std::string& pattern, bool lineAnchors) {
  if (pattern.size() > maxPatternBytes || unicodeClasses(pattern) > maxUnicodeClasses) {
    return base::Error::make("invalid search pattern: pattern too large", base::ErrorKind::invalidArgument);
  }
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(pattern, options);
  if (!re->ok()) {
    return base::Error::make("invalid search pattern: " + re->error(), base::ErrorKind::invalidArgument);
  }
  return lineMatcher(std::move(re), !lineAnchors);
}

lineMatcher::lineMatcher(std::shared_ptr<const RE2> re, bool wholeContentFirst)
    : re_(std::move(re)),
      maxSpan_(static_cast<std::size_t>(stepsPerMatch * 32 / (int64_t{re_->ProgramSize()} * 33))),
      wholeContentFirst_(wholeContentFirst) {}

// Whole lines from `start` on: those up to the end of the line that reaches
// `windowBytes`, when that is no more than one match may take; else those
// that fit in it; else the first line alone, however long.
std::size_t lineMatcher::windowEnd(std::string_view content, std::size_t start) const {
  const std::size_t left = content.size() - start;
  const std::size_t target = std::min(windowBytes, maxSpan_);
  if (left <= target) return content.size();
  const std::size_t reach = start + std::min(left, maxSpan_);
  const std::size_t from = start + target;
  if (const void* newline = std::memchr(content.data() + from, '\n', reach - from); newline != nullptr) {
    return static_cast<std::size_t>(static_cast<const char*>(newline) - content.data()) + 1;
  }
  if (left <= maxSpan_) return content.size();
  if (const void* newline = ::memrchr(content.data() + start, '\n', target); newline != nullptr) {
    return static_cast<std::size_t>(static_cast<const char*>(newline) - content.data()) + 1;
  }
  return std::min(content.size(), lineEnd(content, start) + 1);
}

base::Error lineMatcher::lineTooLong(const std::string& path, int64_t number, std::size_t bytes) const {
  return base::errorf(
      "regular expression work exceeded its budget: line {} of {} has {} bytes, and a pattern of {} instructions may "
      "be matched against at most {} at once; use a simpler pattern or leave that file out",
      number, path, bytes, re_->ProgramSize(), maxSpan_);
}

base::Error lineMatcher::scan(const base::ContextPtr& ctx, std::string_view content, const std::string& path,
                              std::size_t limit, std::vector<codeSearchMatch>& out) const {
  std::size_t start = 0;  // of the current line
  int64_t number = 1;
  while (start < content.size() && out.size() < limit && !ctx->done()) {
    std::size_t end = content.size();
    if (wholeContentFirst_) {
      end = windowEnd(content, start);
      // Asked for no position, RE2 stops at the first sign of a match. A
      // window of one line too long for that goes on to be refused below.
      if (end - start <= maxSpan_ && !re_->Match(content, start, end, RE2::UNANCHORED, nullptr, 0)) {
        if (!countLines(content, end, start, number)) return {};
        continue;
      }
    }
    while (start < end && out.size() < limit && !ctx->done()) {
      const std::size_t lineStop = lineEnd(content, start);
      if (lineStop - start >= maxScannedLineBytes) return {};
      std::string_view line = content.substr(start, lineStop - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() > maxSpan_) return lineTooLong(path, number, line.size());
      scanLine(ctx, line, number, path, limit, out);
      start = lineStop + 1;
      ++number;
    }
  }
  return {};
}

void lineMatcher::scanLine(const base::ContextPtr& ctx, std::string_view line, int64_t number,
                           const std::string& path, std::size_t limit, std::vector<codeSearchMatch>& out) const {
  std::size_t pos = 0;
  std::size_t previousEnd = std::string_view::npos;
  while (pos <= line.size() && out.size() < limit && !ctx->done()) {
    re2::StringPiece found;
    if (!re_->Match(line, pos, line.size(), RE2::UNANCHORED, &found, 1)) return;
    const auto begin = static_cast<std::size_t>(found.data() - line.data());
    const std::size_t end = begin + found.size();
    bool accept = true;
    if (end == pos) {
      // An empty match right after the previous match is no new match;
      // either way the search moves on by one character.
      accept = begin != previousEnd;
      pos += pos < line.size() ? runeWidth(line, pos) : 1;
    } else {
      pos = end;
    }
    previousEnd = end;
    if (!accept) continue;
    out.push_back(codeSearchMatch{.Path = path,
                                  .Line = number,
                                  .Column = static_cast<int64_t>(begin) + 1,
                                  .Text = std::string(line),
                                  .Match = std::string(found.data(), found.size()),
                                  .MatchStart = static_cast<int64_t>(begin),
                                  .MatchEnd = static_cast<int64_t>(end)});
  }
}

}  // namespace devtools
