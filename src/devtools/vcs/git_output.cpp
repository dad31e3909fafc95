// The parsers of git's status, log and line-list output.
#include "devtools/vcs/git_output.h"

#include <cstddef>
#include <utility>

#include "base/paths.h"
#include "devtools/diagnostics/diagnostic_text.h"

namespace devtools {
namespace {

// The same limit a line scanner with a 64 KiB buffer has: a longer line
// (its line feed counted) stops the log reading with what was read so far.
constexpr std::size_t logLineLimit = 64 * 1024;

// Fields separated by runs of white space, Unicode white space included.
std::vector<std::string> fields(std::string_view line) {
  const std::string collapsed = collapseWhiteSpace(line);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < collapsed.size()) {
    std::size_t end = collapsed.find(' ', start);
    if (end == std::string::npos) end = collapsed.size();
    out.push_back(collapsed.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<statusEntry> statusLine(const std::string& line) {
  if (line.starts_with("# ")) return statusEntry{.Kind = "branch", .Value = line.substr(2)};
  std::vector<std::string> parts = fields(line);
  if (parts.size() < 2) return std::nullopt;
  statusEntry entry{.Kind = parts[0], .Raw = line};
  if (entry.Kind == "?") entry.Path = parts[1];
  if (parts.size() >= 9) {
    entry.XY = parts[1];
    entry.Path = parts.back();
  }
  return entry;
}

}  // namespace

std::vector<statusEntry> parseGitStatus(std::string_view output) {
  std::vector<statusEntry> entries;
  for (const std::string& line : nonEmptyLines(output)) {
    if (std::optional<statusEntry> entry = statusLine(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<commitRecord> parseGitLog(std::string_view output) {
  std::vector<commitRecord> commits;
  forEachOutputLine(output, logLineLimit, [&commits](std::string_view line) {
    std::string_view parts[5];
    std::size_t count = 0;
    while (count < 4) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      parts[count++] = line.substr(0, tab);
      line.remove_prefix(tab + 1);
    }
    parts[count++] = line;
    if (count != 5) return;
    commits.push_back(commitRecord{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]),
                                   std::string(parts[3]), std::string(parts[4])});
  });
  return commits;
}

std::vector<std::string> nonEmptyLines(std::string_view output) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos <= output.size()) {
    std::size_t nl = output.find('\n', pos);
    if (nl == std::string_view::npos) nl = output.size();
    // Trimming also takes the carriage return of a CRLF line end.
    std::string trimmed = base::trimSpace(output.substr(pos, nl - pos));
    if (!trimmed.empty()) lines.push_back(std::move(trimmed));
    pos = nl + 1;
  }
  return lines;
}

}  // namespace devtools
