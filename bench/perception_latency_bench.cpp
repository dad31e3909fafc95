// How long an outside write takes to reach the host as a perception, beyond
// the debounce delay and the checks' own time: a watched workspace whose
// component has no checker (so the check itself costs nothing), policy
// "always", debounce 50 ms. Each iteration writes the file and waits for the
// perception; its time is the write-to-perception span minus 50 ms (no
// checker runs, so what is left is the application's own part: the watch,
// the timer, the job and its rows, the run and the perception). The baseline, measured in the same run, is the bare
// mechanism: an inotify watch on the same kind of directory and a 50 ms
// one-shot timer started on the event, minus 50 ms. The goal for the extra
// is under 20 ms on these machines.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/timer.h"
#include "devtools/automation/edit_automation.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/setting_keys.h"
#include "devtools/core/store.h"
#include "devtools/workspace/open_workspace.h"
#include "ratio_reporter.h"

namespace {

using clockType = std::chrono::steady_clock;

// The composition root's part, reduced to what the automation needs: one
// load, and a host that only records when a perception arrived.
class latencyServices final : public devtools::developerServices {
 public:
  std::shared_ptr<const devtools::loadedState> snapshot() const override {
    std::lock_guard lock(mu_);
    return state_;
  }
  base::Error publishWorkspace(std::shared_ptr<const devtools::workspaceState> workspace) override {
    std::lock_guard lock(mu_);
    auto next = std::make_shared<devtools::loadedState>(*state_);
    next->workspace = std::move(workspace);
    state_ = std::move(next);
    return {};
  }
  base::Error addHook(const pluginsdk::HookDefinition&, pluginsdk::HookHandler) override { return {}; }
  base::Error emitPerception(const base::ContextPtr&, const base::Json& message) override {
    std::lock_guard lock(mu_);
    lastMessage_ = message;
    arrived_ = clockType::now();
    ++count_;
    cv_.notify_all();
    return {};
  }
  base::Error routePerception(const base::ContextPtr& ctx, const base::Json& message, const std::string&) override {
    return emitPerception(ctx, message);
  }
  base::Error registerHook(const base::ContextPtr&, const pluginsdk::HookDefinition&, pluginsdk::HookHandler) override {
    return {};
  }
  base::Error unregisterHook(const base::ContextPtr&, const std::string&) override { return {}; }

  void install(std::shared_ptr<const devtools::loadedState> state) {
    std::lock_guard lock(mu_);
    state_ = std::move(state);
  }
  // Waits for the perception after `seen`; its arrival and message.
  bool waitBeyond(int64_t seen, clockType::time_point& at, base::Json& message) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ > seen; })) return false;
    at = arrived_;
    message = lastMessage_;
    return true;
  }
  int64_t count() const {
    std::lock_guard lock(mu_);
    return count_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::shared_ptr<const devtools::loadedState> state_ = std::make_shared<const devtools::loadedState>();
  base::Json lastMessage_;
  clockType::time_point arrived_;
  int64_t count_ = 0;
};

constexpr auto debounce = std::chrono::milliseconds(50);

std::string benchRoot;
std::shared_ptr<latencyServices> services;
std::shared_ptr<devtools::editAutomation> automation;

void writeNote(const std::string& file, int64_t n) {
  std::ofstream out(file, std::ios::trunc);
  out << "note " << n << "\n";
}

double millis(clockType::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_WriteToPerception(benchmark::State& state) {
  const std::string file = benchRoot + "/ws/notes.txt";
  int64_t n = 0;
  for (auto _ : state) {
    const int64_t seen = services->count();
    const auto start = clockType::now();
    writeNote(file, ++n);
    clockType::time_point at;
    base::Json message;
    if (!services->waitBeyond(seen, at, message)) {
      state.SkipWithError("no perception arrived");
      break;
    }
    const double extra = millis(at - start) - millis(debounce);
    state.SetIterationTime(extra / 1000.0);
  }
}

void BM_BareWatchAndTimer(benchmark::State& state) {
  const std::string dir = benchRoot + "/bare";
  std::filesystem::create_directories(dir);
  const int fd = ::inotify_init1(IN_CLOEXEC);
  if (fd < 0 || ::inotify_add_watch(fd, dir.c_str(), IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
    state.SkipWithError("inotify unavailable");
    if (fd >= 0) ::close(fd);
    return;
  }
  char buffer[4096];
  int64_t n = 0;
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
    clockType::time_point at;
    const auto start = clockType::now();
    writeNote(dir + "/notes.txt", ++n);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0 || ::read(fd, buffer, sizeof buffer) <= 0) {
      state.SkipWithError("no inotify event");
      break;
    }
    base::Timer timer(debounce, [&] {
      std::lock_guard lock(mu);
      at = clockType::now();
      fired = true;
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return fired; });
    state.SetIterationTime((millis(at - start) - millis(debounce)) / 1000.0);
  }
  ::close(fd);
}

BENCHMARK(BM_WriteToPerception)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_BareWatchAndTimer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

bool setUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "devtools-perception-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  benchRoot = std::filesystem::canonical(pattern).string();
  std::filesystem::create_directories(benchRoot + "/ws");
  std::filesystem::create_directories(benchRoot + "/data");
  // A component without a checker: the check itself costs nothing.
  std::ofstream(benchRoot + "/ws/Makefile") << "all:\n\t@true\n";
  writeNote(benchRoot + "/ws/notes.txt", 0);

  auto store = devtools::openDeveloperStore(benchRoot + "/data");
  if (!store.ok()) return false;
  if ((*store)->applyConfig(base::Json::object({{"debounce_ms", 50}, {"notification_policy", "always"}}))) return false;
  auto state = std::make_shared<devtools::loadedState>();
  state->store = *store;
  state->jobs = devtools::jobManager::newJobManager(*store, 4);
  services = std::make_shared<latencyServices>();
  services->install(state);
  auto workspace = devtools::loadWorkspace(*services->snapshot(), benchRoot + "/ws");
  if (!workspace.ok()) return false;
  if (services->publishWorkspace(std::make_shared<const devtools::workspaceState>(*workspace))) return false;
  automation = std::make_shared<devtools::editAutomation>(services);
  return !automation->startWorkspaceWatcher(*workspace);
}

void tearDown() {
  if (automation) automation->stopTimersAndWatcher();
  automation.reset();
  if (services) {
    auto state = services->snapshot();
    if (state->jobs) state->jobs->shutdown();
    if (state->store) state->store->close().ignore();
  }
  services.reset();
  std::error_code ignored;
  std::filesystem::remove_all(benchRoot, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    std::fprintf(stderr, "perception_latency_bench: set-up failed\n");
    tearDown();
    return 1;
  }
  bench::RatioReporter reporter(
      "write to perception beyond the 50 ms debounce, against a bare inotify watch and timer (goal: extra < 20 ms)",
      {{"automation / bare", "BM_WriteToPerception", "BM_BareWatchAndTimer"},
       {"extra beyond the debounce, ms", "BM_WriteToPerception", "", bench::atMost(20)}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  tearDown();
  return 0;
}
