// The run_utility tool: side-effect-free conversions for the agent (JSON,
// Base64, hex, URL, digests, UUIDs, time, regular expressions), one domain and
// operation per call.
#pragma once

#include "base/context.h"
#include "base/json.h"
#include "devtools/core/tool_spec.h"
#include "pluginsdk/plugin.h"

namespace devtools {

// Reads "domain" (exact), "operation" (lowered), "input" (trimmed) and
// "options" (used only when an object) and answers with the record
// {"domain", "operation", "output"} — or "valid" instead of "output" for JSON
// validation. Every failure is an error with no result.
pluginsdk::ToolOutcome runUtility(const base::ContextPtr& ctx, const base::Json& args);

// The tool: its definition, decoding and handler.
toolSpec runUtilityTool();

}  // namespace devtools
