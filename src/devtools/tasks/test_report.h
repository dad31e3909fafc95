// What a test run tells about each test: how many passed, failed and were
// skipped, and where the failures are. Readers of the runners' output build
// it (test_output_readers.h); a run of several test tasks sums them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace devtools {

// At most this many failures are listed; the counts go on.
inline constexpr size_t maxListedFailures = 50;
// A failure's message keeps at most this many bytes.
inline constexpr size_t maxFailureMessageBytes = 2048;

struct testFailure {
  std::string name;     // the test as its runner names it
  std::string path;     // relative to the workspace root ("" when the output names no file)
  int64_t line = 0;     // 1-based; 0 when the output names no line
  std::string message;  // the failure's own text
};

struct testReport {
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
  std::vector<testFailure> failures;  // at most maxListedFailures

  // Lists the failure unless the list is full; its message is cut to
  // maxFailureMessageBytes at a character boundary.
  void addFailure(testFailure failure);
  // Adds the counts and failures of `other`.
  void add(const testReport& other);
};

// {"passed", "failed", "skipped", "failures": [{"name", "path", "line",
// "message"}]}.
base::Json testReportJson(const testReport& report);

// How a word of a runner's summary ("3 passed") adds to the counts.
struct summaryWord {
  std::string_view word;
  int64_t testReport::*count;  // null: a word that is read but not counted ("total")
};

// The entry of `words` for `word`; null when there is none.
const summaryWord* findSummaryWord(std::span<const summaryWord> words, std::string_view word);

// The counts of "1 failed<separator>2 passed<separator>3 total": every part
// must be a number and a word of `words`; nothing otherwise.
std::optional<testReport> summaryCounts(std::string_view text, std::string_view separator,
                                        std::span<const summaryWord> words);

// Where a run's output was printed, for the paths in it.
struct testOutputPlace {
  std::string workspaceRoot;  // absolute
  std::string dir;            // the run's working directory, absolute
};

// `reported` relative to the workspace root: a relative one is read
// against `base` (absolute); a "file://" URL names its path. A path outside
// the workspace stays absolute.
std::string workspaceRelative(const testOutputPlace& place, std::string_view base, std::string_view reported);

// Whether `reported` (read against `base`) lies inside the workspace and
// outside any node_modules directory: a frame of the project's own code.
bool projectFrame(const testOutputPlace& place, std::string_view base, std::string_view reported);

// Calls `each` with every line of `text` (without its line end and a
// trailing carriage return, colour escapes removed). Lines beyond
// maxReadLineBytes are cut to it, and reading stops after maxReadLines.
inline constexpr size_t maxReadLineBytes = 64 * 1024;
inline constexpr size_t maxReadLines = 1 << 20;
template <typename Each>
void forEachLine(std::string_view text, Each&& each);

// `line` without ANSI colour and cursor escapes.
std::string withoutEscapes(std::string_view line);

// The decimal number at the start of `text`; nothing when it has no digit
// or does not fit.
std::optional<int64_t> leadingNumber(std::string_view text);

// "path:line" or "path:line:column" at the end of `text`: the path and the
// line; nothing when `text` does not end so.
struct fileLine {
  std::string_view path;
  int64_t line = 0;
};
std::optional<fileLine> trailingFileLine(std::string_view text);

// "path:line: rest" or "path:line:column: rest" at the start of `text`
// (the path without spaces): the path, the line and the rest; nothing
// otherwise. The rest may be empty when `text` ends after the colon.
struct fileLineText {
  std::string_view path;
  int64_t line = 0;
  std::string_view rest;
};
std::optional<fileLineText> leadingFileLine(std::string_view text);

// `text` without leading and trailing spaces and tabs.
std::string_view trimBlanks(std::string_view text);

template <typename Each>
void forEachLine(std::string_view text, Each&& each) {
  size_t start = 0;
  for (size_t count = 0; start < text.size() && count < maxReadLines; count++) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, std::min(end - start, maxReadLineBytes));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\x1b') != std::string_view::npos) {
      const std::string plain = withoutEscapes(line);
      each(std::string_view(plain));
    } else {
      each(line);
    }
    start = end + 1;
  }
}

}  // namespace devtools
