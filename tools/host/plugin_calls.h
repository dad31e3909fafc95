// Our calls into the plug-in: "lifecycle.load", "tool.execute",
// "hook.execute" and "lifecycle.unload", with what their answers mean.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "host/host_session.h"

namespace host {

struct CallOutcome {
  base::Json result;  // the RESPONSE's "result"; null when there is none
  base::Error error;  // no answer (time-out, cancelled, bus closed) or an ERROR answer
};

// A time-out or cancellation error reads "... (CANCEL sent)" since the
// connection told the plug-in to stop.
CallOutcome callPlugin(HostSession& session, const base::ContextPtr& ctx, std::string_view method,
                       const base::Json& params, std::chrono::nanoseconds timeout);

CallOutcome executeTool(HostSession& session, const base::ContextPtr& ctx, const std::string& name,
                        const base::Json& args, std::chrono::nanoseconds timeout);

// "tool.execute" without a task waiting for it: `onAnswer` gets the
// outcome once, as HostSession::callAsync delivers it. Returns the request's
// id, which HostSession::abandonCall takes.
std::string startTool(HostSession& session, const std::string& name, const base::Json& args,
                      std::function<void(CallOutcome)> onAnswer);

// The event gets the current "time" when it has none.
CallOutcome executeHook(HostSession& session, const base::ContextPtr& ctx, const std::string& id, base::Json event,
                        std::chrono::nanoseconds timeout);

// Whether a ToolResult says "success": true.
bool toolSucceeded(const base::Json& result);
// The ToolResult's "error" text, or a stand-in when it has none.
std::string toolErrorText(const base::Json& result);

}  // namespace host
