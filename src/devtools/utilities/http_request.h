// The request_api tool: one HTTP or HTTPS request for debugging local
// services, answered with the status, the response headers, the duration
// and the beginning of the body, with credentials in the shown headers and
// URL replaced by "[redacted]".
#pragma once

#include "base/context.h"
#include "base/json.h"
#include "devtools/core/tool_spec.h"
#include "pluginsdk/plugin.h"

namespace devtools {

// Handler of request_api. Arguments: "method" (default GET, upper-cased),
// "url" (required, absolute http or https), "headers" (object of strings),
// "body", "timeout_seconds" (1-300, default 30), "max_body_bytes"
// (1-16777216, default 1048576). Validation, transport, time-out and
// redirect failures are errors; an HTTP error status is a result. The
// request runs until the context ends at the latest.
pluginsdk::ToolOutcome requestAPI(const base::ContextPtr& ctx, const base::Json& args);

// The tool: its definition, decoding and handler.
toolSpec requestAPITool();

}  // namespace devtools
