// Test fixture (not part of the product): opens the developer store in the
// directory given as its argument, starts one job that logs and reports
// progress, prints "ready" once all that is persisted, then runs a long
// command (sleep 599.25, which must die with it) and waits to be killed.
#include <cstdio>
#include <thread>

#include "devtools/core/command_runner.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/store.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto store = devtools::openDeveloperStore(argv[1]);
  if (!store.ok()) {
    std::fprintf(stderr, "%s\n", store.error().text().c_str());
    return 1;
  }
  auto jobs = devtools::jobManager::newJobManager(*store, 2);
  auto job = jobs->start("tests", "ws-1", [](const base::ContextPtr& ctx, devtools::jobState& j)
                                              -> base::WithError<std::optional<base::Json>> {
    j.appendLog("first line of output\n");
    j.setProgress(1, 4, "one of four");
    std::printf("ready\n");
    std::fflush(stdout);
    auto run = devtools::runCommand(ctx, &j, "sleep", {"599.25"}, "", nullptr, std::chrono::seconds(0), 0);
    return {std::nullopt, run.error};
  });
  std::this_thread::sleep_for(std::chrono::hours(1));
  return 0;
}
