// Pattern compilation for the "regex" utility domain: rewriting of group
// names RE2 does not know, error texts as Go's regexp words them, and the
// size bounds that keep a hostile pattern from exhausting memory.
#include "devtools/utilities/utility_regex_compile.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace devtools {
namespace {

// Go's name for an RE2 error code.
const char* errorCodeText(RE2::ErrorCode code) {
  switch (code) {
    case RE2::ErrorBadEscape: return "invalid escape sequence";
    case RE2::ErrorBadCharClass: return "invalid character class";
    case RE2::ErrorBadCharRange: return "invalid character class range";
    case RE2::ErrorMissingBracket: return "missing closing ]";
    case RE2::ErrorMissingParen: return "missing closing )";
    case RE2::ErrorUnexpectedParen: return "unexpected )";
    case RE2::ErrorTrailingBackslash: return "trailing backslash at end of expression";
    case RE2::ErrorRepeatArgument: return "missing argument to repetition operator";
    case RE2::ErrorRepeatSize: return "invalid repeat count";
    case RE2::ErrorRepeatOp: return "invalid nested repetition operator";
    case RE2::ErrorBadPerlOp: return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadUTF8: return "invalid UTF-8";
    case RE2::ErrorBadNamedCapture: return "invalid named capture";
    case RE2::ErrorPatternTooLarge: return "expression too large";
    default: return "regexp/syntax: internal error";
  }
}

// RE2 of this vintage knows named groups only as (?P<name>...); the shorter
// (?<name>...) that Go also accepts is rewritten. Escapes, \Q...\E runs and
// character classes are skipped so that only real group openings change.
std::string withPythonGroupNames(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 8);
  auto isNameStart = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  bool inClass = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\\') {
      if (!inClass && pattern.substr(i, 2) == "\\Q") {
        const std::size_t end = pattern.find("\\E", i + 2);
        const std::size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
        out.append(pattern.substr(i, stop - i));
        i = stop;
        continue;
      }
      out.append(pattern.substr(i, 2));
      i += 2;
      continue;
    }
    if (inClass) {
      if (pattern.substr(i, 2) == "[:") {
        const std::size_t end = pattern.find(":]", i + 2);
        if (end != std::string_view::npos) {
          out.append(pattern.substr(i, end + 2 - i));
          i = end + 2;
          continue;
        }
      }
      if (c == ']') inClass = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '[') {
      // A "]" right after the opening (or after "^") is a member.
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '^') ++j;
      if (j < pattern.size() && pattern[j] == ']') ++j;
      out.append(pattern.substr(i, j - i));
      i = j;
      inClass = true;
      continue;
    }
    if (pattern.substr(i, 3) == "(?<" && i + 3 < pattern.size() && isNameStart(pattern[i + 3])) {
      out += "(?P<";
      i += 3;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// RE2 bounds the compiled program but not the parse before it, which costs
// about 60 bytes per pattern byte and some 40 KB per Unicode class such as
// \pL. Longer patterns, or more such classes, are refused as too large
// before RE2 sees them; real patterns are far below both.
constexpr std::size_t maxPatternBytes = 64 * 1024;
constexpr int maxUnicodeClasses = 1000;

// Extracting groups keeps one array of group positions per live matcher
// thread, and there can be as many threads as program instructions, so
// memory grows with instructions times groups: deep or long runs of groups
// such as 5000 nested parentheses would take gigabytes. Beyond this product
// (about 128 MiB at worst) a pattern is refused as too large.
constexpr int64_t maxGroupWork = 4'000'000;

base::Error compileError(RE2::ErrorCode code, std::string_view argument) {
  return base::Error::make(std::string("error parsing regexp: ") + errorCodeText(code) + ": `" +
                               std::string(argument) + "`",
                           base::ErrorKind::invalidArgument);
}

int unicodeClassCount(std::string_view pattern) {
  int count = 0;
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != '\\') continue;
    if (pattern[i + 1] == 'p' || pattern[i + 1] == 'P') ++count;
    ++i;  // the escaped character
  }
  return count;
}

// The pattern for an error text, cut (at a character boundary) when it is
// too long for a message.
std::string_view echoed(std::string_view pattern, std::string& buffer) {
  constexpr std::size_t keep = 1024;
  if (pattern.size() <= maxPatternBytes) return pattern;
  std::size_t cut = keep;
  while (cut > 0 && (static_cast<unsigned char>(pattern[cut]) & 0xC0) == 0x80) --cut;
  buffer = std::string(pattern.substr(0, cut)) + "...";
  return buffer;
}

}  // namespace

base::Result<std::unique_ptr<RE2>> compileUtilityPattern(std::string_view pattern) {
  if (pattern.size() > maxPatternBytes || unicodeClassCount(pattern) > maxUnicodeClasses) {
    std::string buffer;
    return compileError(RE2::ErrorPatternTooLarge, echoed(pattern, buffer));
  }
  const std::string source = withPythonGroupNames(pattern);
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(source, options);
  if (!re->ok()) {
    // The argument is the offending piece; when it is the whole (rewritten)
    // pattern, show the pattern as given.
    const std::string& argument = re->error_arg();
    const bool whole = re->error_code() == RE2::ErrorPatternTooLarge || argument == source;
    return compileError(re->error_code(), whole ? pattern : std::string_view(argument));
  }
  if (int64_t{re->ProgramSize()} * (int64_t{re->NumberOfCapturingGroups()} + 1) > maxGroupWork) {
    return compileError(RE2::ErrorPatternTooLarge, pattern);
  }
  return re;
}

}  // namespace devtools
