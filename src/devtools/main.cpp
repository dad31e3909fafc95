// Entry point of the developer tools application: serves the application
// object over standard input and output until the host closes them.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "applicationsdk/application.h"
#include "base/context.h"
#include "base/log.h"
#include "devtools/app/application.h"

namespace {

// How long job work that ignored its cancellation may delay the end of the
// process after serving ended (the last unload already waited its bound).
constexpr std::chrono::seconds jobWorkGrace{5};

}  // namespace

int main() {
  auto app = devtools::developerToolsApplication::newDeveloperToolsApplication();
  base::Error err = applicationsdk::ServeStdioWithCapabilities(base::background(), app, {});
  const int status = err ? 1 : 0;
  if (err) std::fprintf(stderr, "developer tools application: %s\n", err.text().c_str());
  if (!app->waitForJobWork(base::Clock::now() + jobWorkGrace)) {
    // Their stores were closed by the unload; nothing of theirs is left to
    // save, and joining them could take until their own limits.
    base::processLogger().warn("devtools.job_work_outlived_exit", {{"component", "devtools"}});
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
