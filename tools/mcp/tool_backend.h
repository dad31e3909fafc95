// What the MCP server needs from the plug-in behind it: tool calls, job
// following and cancellation, and whether it is still there. The bridge's
// plug-in link is the real one; tests of the server may script their own.
#pragma once

#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "host/plugin_calls.h"

namespace mcp {

using SnapshotObserver = std::function<void(const base::Json& snapshot)>;
using ToolAnswer = std::function<void(host::CallOutcome)>;
using AbandonFunc = std::function<void(const base::Error& why)>;

class ToolBackend {
 public:
  virtual ~ToolBackend() = default;

  // "tool.execute" with no thread waiting for it: `onAnswer` gets the
  // outcome exactly once, on whichever thread ends the call (the one reading
  // the plug-in's answers, a canceller's, or at once the caller's). The
  // returned function gives the call up: unless the answer came first, the
  // plug-in is sent CANCEL and `onAnswer` gets `why`.
  virtual AbandonFunc startTool(const std::string& name, const base::Json& args, ToolAnswer onAnswer) = 0;

  // Follows a job until its status is final, showing `onSnapshot` every
  // snapshot including the first; returns the last one (with the error
  // when following failed or `ctx` ended).
  virtual base::WithError<base::Json> followJob(const base::ContextPtr& ctx, base::Json snapshot,
                                                const SnapshotObserver& onSnapshot) = 0;

  // Asks the plug-in to cancel a job; failures are only logged.
  virtual void cancelJob(const std::string& jobID) = 0;

  // Why the plug-in can no longer answer; absent while it can.
  virtual base::Error gone() const = 0;
};

}  // namespace mcp
