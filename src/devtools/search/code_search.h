// Code search over the open workspace: the match record, and the two
// engines that produce it. Ripgrep is preferred; the built-in scan answers
// when ripgrep is missing or its run fails, with the same records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

struct codeSearchMatch {
  // Relative to the workspace root; ripgrep's matches keep ripgrep's
  // spelling ("./a.go" below the root target).
  std::string Path{};
  int64_t Line = 0;    // 1-based
  int64_t Column = 0;  // 1-based byte column: MatchStart + 1
  std::string Text{};  // the whole line, without its line ending
  std::string Match{};
  int64_t MatchStart = 0;  // byte offset of the match in Text
  int64_t MatchEnd = 0;    // byte offset just past the match
  bool operator==(const codeSearchMatch&) const = default;
};

// {"path", "line", "column", "text", "match", "match_start", "match_end"}.
void writeJson(base::JsonWriter& w, const codeSearchMatch& match);

// Neither engine searches a larger file: 2 MiB.
inline constexpr int64_t maxSearchedFileBytes = 2 * 1024 * 1024;

// The file extension a "language" value filters on: lower-cased, one
// leading "." dropped, the usual language names mapped to their extension
// (python to py, golang to go, ...), anything else as it is. "" for none.
std::string languageExtension(std::string_view language);

// Everything both engines are given. The mode is "literal" (the query is
// plain text), "symbol" (the query is a name, searched as a declaration)
// or anything else (the query is a regular expression). The targets are
// absolute paths inside the workspace, already resolved; the language is
// a "language" value as languageExtension takes it.
struct codeSearchQuery {
  std::string query;
  std::string mode;
  std::string language;
  std::vector<std::string> targets;
  int64_t limit = 0;  // at most this many matches; below 1 none
};

// Runs rg in the workspace root and reads its JSON events until the limit,
// in ripgrep's output order. Only the targets that are regular files or
// directories are given to rg (a FIFO or a device would block it); with none
// left rg is not run and the search fails. Exit code 1 (nothing found) is no
// error; any other failure of the run is, and so is an unreadable output
// line.
base::Result<std::vector<codeSearchMatch>> searchWithRipgrep(const base::ContextPtr& ctx, const std::string& rgPath,
                                                             const workspaceState& workspace,
                                                             const codeSearchQuery& search);

// The built-in scan: the targets walked in lexical order without entering
// ignored project directories or following links, files over 2 MiB
// skipped, lines matched with RE2 until the limit, the matches sorted by
// path and line. Fails with "invalid search pattern: ..." for a pattern RE2
// refuses, and with the context's error once the context has ended.
base::Result<std::vector<codeSearchMatch>> searchWithGo(const base::ContextPtr& ctx, const workspaceState& workspace,
                                                        const codeSearchQuery& search);

}  // namespace devtools
