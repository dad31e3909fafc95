// The per-test report of a run and the small text pieces its readers share.
#include "devtools/tasks/test_report.h"

#include <limits>
#include <utility>

#include "base/paths.h"

namespace devtools {
namespace {

// The length of the longest head of `text` within `limit` bytes that does
// not end inside a UTF-8 sequence.
size_t characterHead(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
  return end;
}

size_t digitCount(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') n++;
  return n;
}

std::string absoluteReported(std::string_view base, std::string_view reported) {
  if (reported.starts_with("file://")) reported.remove_prefix(7);
  if (base::isAbsPath(reported)) return base::cleanPath(reported);
  return base::joinPath(base, reported);
}

}  // namespace

void testReport::addFailure(testFailure failure) {
  if (failures.size() >= maxListedFailures) return;
  failure.message.resize(characterHead(failure.message, maxFailureMessageBytes));
  failures.push_back(std::move(failure));
}

void testReport::add(const testReport& other) {
  passed += other.passed;
  failed += other.failed;
  skipped += other.skipped;
  for (const testFailure& failure : other.failures) addFailure(failure);
}

base::Json testReportJson(const testReport& report) {
  base::Json failures = base::Json::array();
  for (const testFailure& failure : report.failures) {
    failures.push_back(base::Json::object({{"name", failure.name},
                                           {"path", failure.path},
                                           {"line", static_cast<double>(failure.line)},
                                           {"message", failure.message}}));
  }
  return base::Json::object({{"passed", static_cast<double>(report.passed)},
                             {"failed", static_cast<double>(report.failed)},
                             {"skipped", static_cast<double>(report.skipped)},
                             {"failures", std::move(failures)}});
}

const summaryWord* findSummaryWord(std::span<const summaryWord> words, std::string_view word) {
  for (const summaryWord& candidate : words) {
    if (candidate.word == word) return &candidate;
  }
  return nullptr;
}

std::optional<testReport> summaryCounts(std::string_view text, std::string_view separator,
                                        std::span<const summaryWord> words) {
  testReport counts;
  if (trimBlanks(text).empty()) return std::nullopt;
  while (!text.empty()) {
    const size_t end = text.find(separator);
    const std::string_view part = trimBlanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + separator.size());
    const size_t digits = digitCount(part);
    const std::optional<int64_t> number = leadingNumber(part);
    if (!number || digits >= part.size() || part[digits] != ' ') return std::nullopt;
    const summaryWord* found = findSummaryWord(words, part.substr(digits + 1));
    if (found == nullptr) return std::nullopt;
    if (found->count != nullptr) counts.*(found->count) += *number;
  }
  return counts;
}

std::string workspaceRelative(const testOutputPlace& place, std::string_view base, std::string_view reported) {
  const std::string absolute = absoluteReported(base, reported);
  if (!base::pathWithin(place.workspaceRoot, absolute)) return absolute;
  base::Result<std::string> relative = base::relPath(place.workspaceRoot, absolute);
  return relative.ok() ? *relative : absolute;
}

bool projectFrame(const testOutputPlace& place, std::string_view base, std::string_view reported) {
  if (reported.starts_with("node:") || reported.empty()) return false;
  const std::string absolute = absoluteReported(base, reported);
  return base::pathWithin(place.workspaceRoot, absolute) &&
         ("/" + absolute + "/").find("/node_modules/") == std::string::npos;
}

std::string withoutEscapes(std::string_view line) {
  std::string plain;
  plain.reserve(line.size());
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] != '\x1b') {
      plain.push_back(line[i]);
      continue;
    }
    // ESC [ parameters final-byte: a control sequence; any other escape
    // takes the one byte after it.
    if (i + 1 < line.size() && line[i + 1] == '[') {
      i += 2;
      while (i < line.size() && (line[i] < 0x40 || line[i] > 0x7e)) i++;
    } else {
      i++;
    }
  }
  return plain;
}

std::optional<int64_t> leadingNumber(std::string_view text) {
  int64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    const int digit = text[i] - '0';
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (i == 0) return std::nullopt;
  return value;
}

std::optional<fileLine> trailingFileLine(std::string_view text) {
  // Up to two numbers from the end, each after a colon.
  std::string_view rest = text;
  std::optional<int64_t> numbers[2];
  int found = 0;
  for (; found < 2; found++) {
    const size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) break;
    const std::string_view digits = rest.substr(colon + 1);
    std::optional<int64_t> number = leadingNumber(digits);
    if (!number || digitCount(digits) != digits.size()) break;
    numbers[found] = number;
    rest = rest.substr(0, colon);
  }
  if (found == 0 || rest.empty()) return std::nullopt;
  // With two numbers the first from the end is the column.
  const int64_t line = *numbers[found - 1];
  if (line <= 0) return std::nullopt;
  return fileLine{rest, line};
}

std::optional<fileLineText> leadingFileLine(std::string_view text) {
  for (size_t colon = text.find(':'); colon != std::string_view::npos && colon > 0; colon = text.find(':', colon + 1)) {
    const std::string_view path = text.substr(0, colon);
    if (path.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    const std::optional<int64_t> line = leadingNumber(rest);
    if (!line) continue;
    rest.remove_prefix(digitCount(rest));
    // An optional column.
    if (rest.size() > 1 && rest[0] == ':' && digitCount(rest.substr(1)) > 0) {
      rest.remove_prefix(1 + digitCount(rest.substr(1)));
    }
    if (rest.empty() || rest[0] != ':' || *line <= 0) continue;
    rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    return fileLineText{path, *line, rest};
  }
  return std::nullopt;
}

std::string_view trimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace devtools
