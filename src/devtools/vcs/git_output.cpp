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

// How many fields come before the path on each kind of porcelain v2 file
// line; git separates them by exactly one blank, and the path is the rest of
// the line, blanks included.
std::optional<std::size_t> fieldsBeforePath(std::string_view kind) {
  if (kind == "1") return 8;
  if (kind == "2") return 9;
  if (kind == "u") return 10;
  if (kind == "?" || kind == "!") return 1;
  return std::nullopt;
}

// The rest of `line` after `count` non-empty fields each followed by one
// blank, or nothing when the line is not of that shape.
std::optional<std::string_view> afterFields(std::string_view line, std::size_t count) {
  for (std::size_t i = 0; i < count; i++) {
    const std::size_t blank = line.find(' ');
    if (blank == 0 || blank == std::string_view::npos) return std::nullopt;
    line.remove_prefix(blank + 1);
  }
  if (line.empty()) return std::nullopt;
  return line;
}

// A file line of git's own shape: the fixed fields, then the path (for a
// rename or copy: the name as it is now, a tab, the name it came from).
// Nothing when the line is not of that shape.
std::optional<statusEntry> gitShapedLine(const std::string& line, const std::vector<std::string>& parts) {
  const std::optional<std::size_t> before = fieldsBeforePath(parts[0]);
  if (!before) return std::nullopt;
  const std::optional<std::string_view> rest = afterFields(line, *before);
  if (!rest) return std::nullopt;
  statusEntry entry{.Kind = parts[0], .Raw = line};
  if (entry.Kind == "!") return entry;
  if (entry.Kind != "?") entry.XY = parts[1];
  if (entry.Kind != "2") {
    entry.Path = unquoteGitPath(*rest);
    return entry;
  }
  const std::size_t tab = rest->find('\t');
  if (tab == 0 || tab == std::string_view::npos || tab + 1 == rest->size()) return std::nullopt;
  entry.Path = unquoteGitPath(rest->substr(0, tab));
  entry.OrigPath = unquoteGitPath(rest->substr(tab + 1));
  return entry;
}

std::optional<statusEntry> statusLine(const std::string& line) {
  if (line.starts_with("# ")) return statusEntry{.Kind = "branch", .Value = line.substr(2)};
  std::vector<std::string> parts = fields(line);
  if (parts.size() < 2) return std::nullopt;
  if (std::optional<statusEntry> entry = gitShapedLine(line, parts)) return entry;
  // Not git's own shape: the fields as they come.
  statusEntry entry{.Kind = parts[0], .Raw = line};
  if (entry.Kind == "?") entry.Path = parts[1];
  if (parts.size() >= 9) {
    entry.XY = parts[1];
    entry.Path = parts.back();
  }
  return entry;
}

int octalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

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

std::string unquoteGitPath(std::string_view text) {
  // Git never quotes an empty name.
  if (text.size() < 3 || text.front() != '"' || text.back() != '"') return std::string(text);
  const std::string_view inner = text.substr(1, text.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); i++) {
    const char c = inner[i];
    if (c == '"') return std::string(text);  // git escapes every quote inside
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == inner.size()) return std::string(text);
    switch (inner[i]) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'v': out.push_back('\v'); break;
      case 'f': out.push_back('\f'); break;
      case 'r': out.push_back('\r'); break;
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      default: {
        // Three octal digits: one byte of the name.
        if (i + 2 >= inner.size()) return std::string(text);
        const int high = octalDigit(inner[i]);
        const int mid = octalDigit(inner[i + 1]);
        const int low = octalDigit(inner[i + 2]);
        if (high < 0 || high > 3 || mid < 0 || low < 0) return std::string(text);
        out.push_back(static_cast<char>(high * 64 + mid * 8 + low));
        i += 2;
      }
    }
  }
  return out;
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
