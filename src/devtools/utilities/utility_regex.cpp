// The "regex" utility domain on RE2 (linear time, no back-references or
// look-around): test, find with capture groups and a limit, and replace with
// $1 / $name / ${name} / $$ templates. Match iteration, empty-match rules and
// template expansion are those of Go's regexp package, whose syntax RE2
// shares. Every match is weighed by the operation's budget before it runs.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "devtools/core/argument_readers.h"
#include "devtools/utilities/utility_domains.h"
#include "devtools/utilities/utility_regex_budget.h"
#include "devtools/utilities/utility_regex_compile.h"

namespace devtools {
namespace {

// Width of the character at pos as Go steps over it: a valid UTF-8 sequence,
// or one byte of anything else; zero at the end.
std::size_t runeWidth(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const int length = base::validUtf8SequenceLength(bytes + pos, s.size() - pos);
  return length > 0 ? static_cast<std::size_t>(length) : 1;
}

// One match: the whole match and every group, absent groups with no data.
using submatches = std::vector<re2::StringPiece>;

bool matchFrom(const RE2& re, std::string_view text, std::size_t pos, submatches& groups) {
  return re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED, groups.data(),
                  static_cast<int>(groups.size()));
}

std::size_t endOf(std::string_view text, const re2::StringPiece& piece) {
  return static_cast<std::size_t>(piece.data() - text.data()) + piece.size();
}
std::size_t startOf(std::string_view text, const re2::StringPiece& piece) {
  return static_cast<std::size_t>(piece.data() - text.data());
}

// Rough memory a generic value of the result costs, so that a flood of tiny
// matches is refused before it is built.
constexpr std::size_t valueCost = 64;

base::Result<base::Json> findAll(regexBudget& budget, const RE2& re, std::string_view text, int64_t limit) {
  submatches groups(static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1);
  base::Json matches = base::Json::array();
  std::size_t cost = 0;
  std::size_t pos = 0;
  bool hasPrevious = false;
  std::size_t previousEnd = 0;
  // A negative limit means all; there can never be more than one match per
  // position plus one.
  const auto wanted = limit < 0 ? text.size() + 1 : static_cast<uint64_t>(limit);
  while (matches.size() < wanted && pos <= text.size()) {
    if (base::Error err = budget.beforeMatch(text.size() - pos)) return err;
    // No match from here means none later either: the search has ended.
    if (!matchFrom(re, text, pos, groups)) break;
    const std::size_t start = startOf(text, groups[0]);
    const std::size_t end = endOf(text, groups[0]);
    bool accept = true;
    if (end == pos) {
      // An empty match right after the previous match does not count.
      if (hasPrevious && start == previousEnd) accept = false;
      const std::size_t width = runeWidth(text, pos);
      pos = width > 0 ? pos + width : text.size() + 1;
    } else {
      pos = end;
    }
    hasPrevious = true;
    previousEnd = end;
    if (!accept) continue;
    base::Json match = base::Json::array();
    cost += valueCost;
    for (const auto& group : groups) {
      // A group that did not take part is an empty string.
      match.push_back(group.data() == nullptr ? std::string() : std::string(group.data(), group.size()));
      cost += valueCost + group.size();
    }
    if (cost > maxUtilityOutputBytes) {
      return base::errorf("regex find result would exceed {} bytes", maxUtilityOutputBytes);
    }
    matches.push_back(std::move(match));
  }
  // No match at all (or a limit of 0) is null, not an empty list.
  if (matches.empty()) return base::Json(nullptr);
  return matches;
}

// Letters and decimal digits of any script, and the underscore; sets the
// character's width when it is one.
bool isNameCharacter(std::string_view s, std::size_t i, std::size_t& width) {
  if (i >= s.size()) return false;
  const char c = s[i];
  if (static_cast<unsigned char>(c) < 0x80) {
    width = 1;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  static const RE2 nameCharacter("[\\p{L}\\p{Nd}]");
  const std::size_t w = runeWidth(s, i);
  if (!RE2::FullMatch(re2::StringPiece(s.data() + i, w), nameCharacter)) return false;
  width = w;
  return true;
}

// Appends the template with $ references replaced by the groups of one match:
// $name or ${name}, the name the longest run of letters, digits and
// underscores; a number names a group by index; $$ is a dollar sign; a $ that
// starts no reference stays as it is. Unknown or absent groups are empty.
// Returns false as soon as the output passes the size limit.
bool expand(std::string& out, std::string_view templ, const RE2& re, const submatches& groups) {
  while (!templ.empty()) {
    if (out.size() > maxUtilityOutputBytes) return false;
    const std::size_t dollar = templ.find('$');
    if (dollar == std::string_view::npos) break;
    out.append(templ.substr(0, dollar));
    templ.remove_prefix(dollar + 1);
    if (!templ.empty() && templ.front() == '$') {
      out += '$';
      templ.remove_prefix(1);
      continue;
    }
    const bool brace = !templ.empty() && templ.front() == '{';
    std::string_view rest = brace ? templ.substr(1) : templ;
    std::size_t length = 0;
    std::size_t width = 0;
    while (isNameCharacter(rest, length, width)) length += width;
    const bool closed = !brace || (length < rest.size() && rest[length] == '}');
    if (length == 0 || !closed) {
      out += '$';  // no reference: the dollar sign is plain text
      continue;
    }
    const std::string_view name = rest.substr(0, length);
    templ = rest.substr(length + (brace ? 1 : 0));

    int64_t number = 0;
    for (char c : name) {
      if (c < '0' || c > '9' || number >= 100'000'000) {
        number = -1;
        break;
      }
      number = number * 10 + (c - '0');
    }
    if (name.size() > 1 && name.front() == '0') number = -1;  // no leading zeros
    if (number >= 0) {
      if (number < static_cast<int64_t>(groups.size())) {
        const auto& group = groups[static_cast<std::size_t>(number)];
        if (group.data() != nullptr) out.append(group.data(), group.size());
      }
      continue;
    }
    // Several groups may share a name: the first of them that took part.
    for (const auto& [index, groupName] : re.CapturingGroupNames()) {
      const auto& group = groups[static_cast<std::size_t>(index)];
      if (groupName == name && group.data() != nullptr) {
        out.append(group.data(), group.size());
        break;
      }
    }
  }
  out.append(templ);
  return out.size() <= maxUtilityOutputBytes;
}

base::Error replaceTooLarge() {
  return base::errorf("regex replace result would exceed {} bytes", maxUtilityOutputBytes);
}

base::Result<base::Json> replaceAll(regexBudget& budget, const RE2& re, std::string_view text,
                                    std::string_view templ) {
  submatches groups(static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1);
  std::string out;
  std::size_t lastMatchEnd = 0;
  std::size_t searchPos = 0;
  while (searchPos <= text.size()) {
    if (base::Error err = budget.beforeMatch(text.size() - searchPos)) return err;
    if (!matchFrom(re, text, searchPos, groups)) break;
    const std::size_t start = startOf(text, groups[0]);
    const std::size_t end = endOf(text, groups[0]);
    out.append(text.substr(lastMatchEnd, start - lastMatchEnd));
    // No replacement for an empty match right after another match, or a
    // pattern that matches both ways would replace twice.
    if ((end > lastMatchEnd || start == 0) && !expand(out, templ, re, groups)) return replaceTooLarge();
    lastMatchEnd = end;
    // Always advance by at least one character.
    const std::size_t width = runeWidth(text, searchPos);
    if (searchPos + width > end) {
      searchPos += width;
    } else if (searchPos + 1 > end) {
      ++searchPos;
    } else {
      searchPos = end;
    }
  }
  out.append(text.substr(lastMatchEnd));
  if (out.size() > maxUtilityOutputBytes) return replaceTooLarge();
  return base::Json(std::move(out));
}

}  // namespace

base::Result<base::Json> regexUtility(const base::ContextPtr& ctx, std::string_view operation, std::string_view input,
                                      const base::Json& options, const regexLimits& limits) {
  // The pattern comes first: without one, even an unknown operation is
  // reported as a missing pattern.
  const std::string pattern = stringValue(options, "pattern", "");
  if (pattern.empty()) return base::Error::make("options.pattern is required", base::ErrorKind::invalidArgument);
  auto re = compileUtilityPattern(pattern);
  if (!re.ok()) return re.error();
  const RE2& compiled = **re;
  const int everyGroup = compiled.NumberOfCapturingGroups() + 1;

  if (operation == "test") {
    regexBudget budget(ctx, compiled, 0, limits);
    if (base::Error err = budget.beforeMatch(input.size())) return err;
    return base::Json(compiled.Match(re2::StringPiece(input.data(), input.size()), 0, input.size(), RE2::UNANCHORED,
                                     nullptr, 0));
  }
  if (operation == "find") {
    regexBudget budget(ctx, compiled, everyGroup, limits);
    return findAll(budget, compiled, input, intValue(options, "limit", -1));
  }
  if (operation == "replace") {
    regexBudget budget(ctx, compiled, everyGroup, limits);
    return replaceAll(budget, compiled, input, stringValue(options, "replacement", ""));
  }
  return base::Error::make("regex operation must be test, find, or replace");
}

}  // namespace devtools
