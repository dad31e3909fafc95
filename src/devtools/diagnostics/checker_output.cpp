// Line readers for checker text output. The two line patterns run in
// Latin-1 mode: every byte is one character, so output that is not UTF-8
// still matches (as Go's regexp would match it, one U+FFFD per bad byte),
// and since every literal in the patterns is ASCII the groups of UTF-8 text
// come out exactly as in UTF-8 mode.
#include "devtools/diagnostics/checker_output.h"

#include <re2/re2.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>

#include "base/paths.h"
#include "devtools/diagnostics/diagnostic_text.h"
#include "devtools/workspace/project_files.h"

namespace devtools {
namespace {

constexpr std::size_t genericLineLimit = std::size_t{1} << 20;

const RE2& tscForm() {
  static const RE2 re(R"(^(.+?)\((\d+),(\d+)\):\s*(error|warning)\s*([^:]+):\s*(.*)$)", RE2::Latin1);
  return re;
}

const RE2& genericForm() {
  static const RE2 re(R"(^(.+?):(\d+)(?::(\d+))?:\s*(?:(error|warning|info)[^:]*:\s*)?(.*)$)", RE2::Latin1);
  return re;
}

// Decimal digits as a number; one that does not fit counts as 0.
int64_t readNumber(std::string_view digits) {
  int64_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec != std::errc() || ptr != end) return 0;
  return value;
}

int64_t nextColumn(int64_t column) {
  return column == std::numeric_limits<int64_t>::max() ? column : column + 1;
}

std::string_view view(const re2::StringPiece& piece) { return std::string_view(piece.data(), piece.size()); }

// Go's strings.Trim(s, "\"").
std::string_view trimQuotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string resolveReportedPath(std::string_view dir, std::string_view reported) {
  const std::string path = base::trimSpace(trimQuotes(reported));
  if (base::isAbsPath(path)) return path;
  return base::joinPath(dir, path);
}

std::vector<diagnostic> parseGenericDiagnostics(const workspaceState& workspace, std::string_view source,
                                                std::string_view output, const projectComponent& component) {
  const RE2& tsc = tscForm();
  const RE2& generic = genericForm();
  std::vector<diagnostic> found;
  forEachOutputLine(output, genericLineLimit, [&](std::string_view rawLine) {
    const std::string line = base::trimSpace(rawLine);
    if (line.empty() || line.front() == '{') return;
    const re2::StringPiece input(line.data(), line.size());

    re2::StringPiece g[7];
    if (tsc.Match(input, 0, input.size(), RE2::UNANCHORED, g, 7)) {
      const int64_t lineNumber = readNumber(view(g[2]));
      const int64_t column = readNumber(view(g[3]));
      found.push_back(newDiagnostic(workspace, source, normalizeSeverity(view(g[4])), base::trimSpace(view(g[5])),
                                    base::trimSpace(view(g[6])), resolveReportedPath(component.Root, view(g[1])),
                                    lineNumber, column, lineNumber, nextColumn(column)));
      return;
    }

    if (!generic.Match(input, 0, input.size(), RE2::UNANCHORED, g, 6)) return;
    const std::string file = base::trimSpace(view(g[1]));
    const std::string path = resolveReportedPath(component.Root, file);
    if (file.find(' ') != std::string::npos && !fileExists(path)) return;
    const int64_t lineNumber = readNumber(view(g[2]));
    int64_t column = g[3].empty() ? 0 : readNumber(view(g[3]));
    const std::string message = base::trimSpace(view(g[5]));
    if (message.empty()) return;
    std::string severity = normalizeSeverity(view(g[4]));
    if (g[4].empty() && lowerCaseText(message).find("warning") != std::string::npos) severity = "warning";
    if (column <= 0) column = 1;
    found.push_back(newDiagnostic(workspace, source, severity, "", message, path, lineNumber, column, lineNumber,
                                  nextColumn(column)));
  });
  return found;
}

}  // namespace devtools
