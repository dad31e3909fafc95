// The two halves of a ripgrep search, apart so that the argument list and
// the reading of ripgrep's JSON events can be checked (and timed) alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "devtools/search/code_search.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// Longest line of ripgrep output that is read: 4 MiB.
inline constexpr std::size_t maxRipgrepEventBytes = 4 * 1024 * 1024;

// rg's arguments after the program: JSON output with line numbers and
// columns, hidden files searched, files over 2M and the usual dependency and
// build trees left out, the mode's pattern, the language glob, and after
// "--" the pattern and the targets relative to the root (so that nothing
// the caller sent is read as an option). Fails when a target cannot be made
// relative to the root.
base::Result<std::vector<std::string>> ripgrepArguments(const workspaceState& workspace,
                                                        const codeSearchQuery& search);

// The matches of ripgrep's JSON event stream, one per submatch, until the
// limit (also in the middle of one event's submatches). Lines that are not
// match events, or do not decode as one, are skipped; a line longer than
// maxRipgrepEventBytes fails the reading.
base::Result<std::vector<codeSearchMatch>> readRipgrepMatches(std::string_view output, int64_t limit);

}  // namespace devtools
