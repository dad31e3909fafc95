// What the read-only git commands print, taken apart into records: the
// porcelain (version 2) status, the tab-separated log and plain line lists.
// Git's output is outside input: every parser accepts any text and never
// fails, it just yields less.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace devtools {

// One line of the porcelain status: a header ("# …", kind "branch" with the
// rest of the line as value) or a file line (kind = first field, the whole
// line as raw, and xy/path where the line has them). Paths are the names as
// they are on disk: blanks kept, git's quoting undone.
struct statusEntry {
  std::string Kind{};
  std::optional<std::string> Value{};     // headers only
  std::optional<std::string> XY{};        // changed, renamed and unmerged files
  std::optional<std::string> Path{};      // changed, renamed, unmerged and untracked files
  std::optional<std::string> OrigPath{};  // renamed or copied files: the name before
  std::optional<std::string> Raw{};       // file lines only
  bool operator==(const statusEntry&) const = default;
};

// One commit of the log; the date is strict ISO 8601 with its offset.
struct commitRecord {
  std::string Hash{};
  std::string Author{};
  std::string Email{};
  std::string Date{};
  std::string Subject{};
  bool operator==(const commitRecord&) const = default;
};

// {"kind", "value"?, "xy"?, "path"?, "orig_path"?, "raw"?}: absent parts left
// out.
void writeJson(base::JsonWriter& w, const statusEntry& entry);
// {"hash", "author", "email", "date", "subject"}.
void writeJson(base::JsonWriter& w, const commitRecord& commit);

// The non-empty lines of `git status --porcelain=v2 --branch`, one entry
// each in output order; lines of fewer than two fields yield nothing. A file
// line of git's own shape gives its path whole (the rest of the line after
// the fixed fields); any other line of nine or more fields gives its last
// field as the path.
std::vector<statusEntry> parseGitStatus(std::string_view output);

// A path as git prints it: a name with control characters, quotes,
// backslashes or (by default) bytes beyond ASCII comes in double quotes with
// C escapes and three-digit octal bytes, which this undoes. Any other text,
// including a malformed quoted one, comes back unchanged.
std::string unquoteGitPath(std::string_view text);

// The lines of the log format "%H%x09%an%x09%ae%x09%ad%x09%s" that split
// into exactly five parts at their first four tabs (a tab in the subject
// stays there). A line that does not fit in 64 KiB with its line feed ends
// the reading; the commits before it are kept.
std::vector<commitRecord> parseGitLog(std::string_view output);

// Carriage return plus line feed read as a line feed; each line trimmed;
// empty lines left out.
std::vector<std::string> nonEmptyLines(std::string_view output);

}  // namespace devtools
