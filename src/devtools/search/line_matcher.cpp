// Line matching with a whole-content search in front: most of what a
// search reads holds no match, and is passed over by one RE2 search a
// window instead of one a line.
#include "devtools/search/line_matcher.h"

#include <cstring>
#include <utility>

namespace devtools {
namespace {

// Parsing costs RE2 far more memory than the compiled program it bounds:
// some 60 bytes a pattern byte and some 40 KB a Unicode class. Patterns
// beyond these are refused before RE2 sees them.
constexpr std::size_t maxPatternBytes = 64 * 1024;
constexpr std::size_t maxUnicodeClasses = 1000;

// Content is searched whole a window at a time: whole lines, at least this
// many bytes. A window without a match is only counted; one with a match is
// matched line by line, so a pattern that matches across lines costs at
// most one window's lines more, never a search to the end of the file for
// every line.
constexpr std::size_t windowBytes = 4096;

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
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  const std::size_t width = lead >= 0xC2 && lead <= 0xDF   ? 2
                            : lead >= 0xE0 && lead <= 0xEF ? 3
                            : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                           : 1;
  if (width == 1 || pos + width > text.size()) return 1;
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(1) < low || byte(1) > high) return 1;
  for (std::size_t i = 2; i < width; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 1;
  }
  return width;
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

void lineMatcher::scan(std::string_view content, const std::string& path, std::size_t limit,
                       std::vector<codeSearchMatch>& out) const {
  std::size_t start = 0;  // of the current line
  int64_t number = 1;
  while (start < content.size() && out.size() < limit) {
    std::size_t windowEnd = content.size();
    if (wholeContentFirst_) {
      if (content.size() - start > windowBytes) {
        const void* newline = std::memchr(content.data() + start + windowBytes, '\n',
                                          content.size() - start - windowBytes);
        if (newline != nullptr) windowEnd = static_cast<std::size_t>(static_cast<const char*>(newline) - content.data()) + 1;
      }
      // Asked for no position, RE2 stops at the first sign of a match.
      if (!re_->Match(content, start, windowEnd, RE2::UNANCHORED, nullptr, 0)) {
        if (!countLines(content, windowEnd, start, number)) return;
        continue;
      }
    }
    while (start < windowEnd && out.size() < limit) {
      const std::size_t end = lineEnd(content, start);
      if (end - start >= maxScannedLineBytes) return;
      std::string_view line = content.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      scanLine(line, number, path, limit, out);
      start = end + 1;
      ++number;
    }
  }
}

void lineMatcher::scanLine(std::string_view line, int64_t number, const std::string& path, std::size_t limit,
                           std::vector<codeSearchMatch>& out) const {
  std::size_t pos = 0;
  std::size_t previousEnd = std::string_view::npos;
  while (pos <= line.size() && out.size() < limit) {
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
