// One run of vexlin-host: start the plug-in, wait for its handshake, load
// it, perform the actions in order, unload it, close its input, wait for it
// to exit (killing its group after the exit time-out) and report.
#pragma once

#include "base/context.h"
#include "host/console.h"
#include "host/options.h"

namespace host {

// `soft` ending skips what is left and unloads; `hard` ending kills the
// plug-in at once. Returns the exit status (host/exit_codes.h).
int runHost(const HostOptions& options, Console& console, const base::ContextPtr& soft, const base::ContextPtr& hard);

}  // namespace host
