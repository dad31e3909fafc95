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

class ToolBackend {
 public:
  virtual ~ToolBackend() = default;

  // "tool.execute"; ending `ctx` sends CANCEL for it.
  virtual host::CallOutcome executeTool(const base::ContextPtr& ctx, const std::string& name,
                                        const base::Json& args) = 0;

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
