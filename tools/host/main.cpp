// vexlin-host: a small Vexlin host for people and end-to-end tests. It starts
// a plug-in process, serves its side of the plug-in bus, loads it, calls its
// tools and hooks as the command line says and prints what happens as JSON.
// Run `vexlin-host --help` for the options, output documents and exit codes.
#include <fmt/format.h>

#include <csignal>
#include <cstring>

#include "host/console.h"
#include "host/options.h"
#include "host/runner.h"
#include "host/signal_watch.h"

int main(int argc, char** argv) {
  host::CommandLine commandLine = host::parseCommandLine(argc, argv);
  if (!commandLine.options) return commandLine.exitCode;
  const host::HostOptions& options = *commandLine.options;

  host::Console console(options.jsonl);
  host::SignalWatch signals([&console](int sig, int count) {
    const char* name = ::sigabbrev_np(sig);
    console.line(count == 1 ? fmt::format("SIG{}: unloading the plug-in (again to kill it)", name ? name : "?")
                            : fmt::format("SIG{}: killing the plug-in", name ? name : "?"));
  });
  return host::runHost(options, console, signals.soft(), signals.hard());
}
