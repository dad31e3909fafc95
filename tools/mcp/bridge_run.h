// One run of the bridge: the plug-in is started and loaded, the client is
// served until its input ends (or a signal comes, or the plug-in ends on its
// own), and then everything stops in order: calls in flight are answered,
// the plug-in is unloaded and its process group ended.
#pragma once

#include "base/context.h"
#include "mcp/bridge_options.h"

namespace mcp {

// Serves the client on `inFd`/`outFd`. `soft` ending (a first signal) stops
// serving as the end of input does; `hard` ending kills the plug-in's group
// at once. Returns the exit status described in --help.
int runBridge(const BridgeOptions& options, int inFd, int outFd, const base::ContextPtr& soft,
              const base::ContextPtr& hard);

}  // namespace mcp
