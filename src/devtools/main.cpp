// Entry point of the developer tools application: serves the application
// object over standard input and output until the host closes them or a
// termination signal (SIGTERM, SIGHUP, SIGINT) asks it to end, which winds
// down the same way.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "applicationsdk/application.h"
#include "base/context.h"
#include "base/log.h"
#include "base/termination_signals.h"
#include "devtools/app/application.h"
#include "devtools/core/running_command_groups.h"

namespace {

// How long job work that ignored its cancellation may delay the end of the
// process after serving ended (the last unload already waited its bound).
constexpr std::chrono::seconds jobWorkGrace{5};

}  // namespace

int main() {
  // First, while this is the only thread: every later thread inherits the
  // blocked signals.
  auto signals = base::terminationSignals::watch();
  if (!signals.ok()) {
    std::fprintf(stderr, "developer tools application: %s\n", signals.error().text().c_str());
    return 1;
  }
  auto app = devtools::developerToolsApplication::newDeveloperToolsApplication();
  base::Error err =
      applicationsdk::ServeStdioUntilInputEnds(base::background(), (*signals)->requested(), app, {});
  const int status = err ? 1 : 0;
  if (err) std::fprintf(stderr, "developer tools application: %s\n", err.text().c_str());
  const bool workReturned = app->waitForJobWork(base::Clock::now() + jobWorkGrace);
  // Commands of work that ignored its cancellation (or of work outside any
  // job) end with the process, whatever they started included.
  devtools::runningCommandGroups::killAll();
  if (!workReturned) {
    // Their stores were closed by the unload; nothing of theirs is left to
    // save, and joining them could take until their own limits.
    base::processLogger().warn("devtools.job_work_outlived_exit", {{"component", "devtools"}});
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
