// A plug-in ToolResult as the result of an MCP tools/call: its text as one
// text content item sized to the output budget (a failure's error text
// first), its data as structuredContent, whole, and isError for a failure.
// When the text is cut, its note says how to read the rest: for a job, its
// log through "manage_job" "logs" from the first byte left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace mcp {

base::Json callToolResult(const base::Json& toolResult, size_t maxOutputBytes);

// A ToolResult standing for a followed job's final snapshot: successful
// only when the job succeeded; the snapshot is both its output (indented)
// and its data.
base::Json followedJobResult(const base::Json& snapshot);

// The position in a job's log of the byte at `offset` of the job snapshot's
// indented JSON `text`: 0 when the offset lies before the log, nothing when
// it lies after it (the log is then shown whole) or the text has no log.
std::optional<int64_t> jobLogCursorAt(std::string_view text, size_t offset);

}  // namespace mcp
