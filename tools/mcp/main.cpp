// developer-tools-mcp: a Model Context Protocol server on standard input and
// output in front of the developer-tools plug-in, so that any MCP client can
// use its tools. Run `developer-tools-mcp --help` for the options.
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "base/log.h"
#include "host/signal_watch.h"
#include "mcp/bridge_options.h"
#include "mcp/bridge_run.h"

int main(int argc, char** argv) {
  mcp::BridgeCommandLine commandLine = mcp::parseBridgeCommandLine(argc, argv);
  if (!commandLine.options) return commandLine.exitCode;

  // A client that went away must not take the bridge down mid-shutdown.
  std::signal(SIGPIPE, SIG_IGN);
  host::SignalWatch signals([](int sig, int count) {
    const char* name = ::sigabbrev_np(sig);
    base::processLogger().warn(count == 1 ? "mcp.signal_stopping" : "mcp.signal_killing",
                               {{"signal", name != nullptr ? name : "?"}});
  });
  return mcp::runBridge(*commandLine.options, STDIN_FILENO, STDOUT_FILENO, signals.soft(), signals.hard());
}
