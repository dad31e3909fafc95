// Command runner throughput: a program streaming 256 MiB to standard output
// through runCommand with a job log attached, against the same program
// started directly with its output going to /dev/null (limit: 3 times), and
// against a bare read of the same output through a pipe (what any capture
// costs at least). Prints the ratios, by wall time and by CPU time, at the
// end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "devtools/core/bounded_buffer.h"
#include "devtools/core/command_runner.h"
#include "devtools/core/job_log.h"
#include "ratio_reporter.h"

extern char** environ;

namespace {

// CPU seconds (user + system) of this process's threads and of its reaped
// children so far; wall time alone swings with the machine's load, since
// the runner's case keeps two processes busy.
double cpuSeconds() {
  auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
  rusage self{};
  rusage children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

void reportCpu(benchmark::State& state, double startCpu) {
  if (state.iterations() > 0) {
    state.counters["cpu_ms_all"] = (cpuSeconds() - startCpu) * 1000 / static_cast<double>(state.iterations());
  }
}

constexpr int64_t streamBytes = int64_t{256} * 1024 * 1024;
const std::vector<std::string> streamArgs = {"-c", std::to_string(streamBytes), "/dev/zero"};

// A job log trimmed to the default 1 MiB cap, as a job's log is.
class cappedLog : public devtools::jobLog {
 public:
  void appendLog(std::string_view text) override {
    std::lock_guard lock(mu_);
    log_.Write(text);
  }
  void logLine(std::string_view line) override {
    std::lock_guard lock(mu_);
    log_.Write(line);
    log_.Write("\n");
  }

 private:
  std::mutex mu_;
  devtools::boundedBuffer log_{1048576};
};

void BM_RunCommandWithJob(benchmark::State& state) {
  const double startCpu = cpuSeconds();
  for (auto _ : state) {
    cappedLog job;
    auto [result, err] = devtools::runCommand(base::background(), &job, "head", streamArgs, "", nullptr,
                                              std::chrono::nanoseconds(0), 0);
    if (err || result.Stdout.size() != devtools::defaultMaxOutputBytes + 27) {
      state.SkipWithError("run failed");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  reportCpu(state, startCpu);
  state.SetBytesProcessed(state.iterations() * streamBytes);
}

// Starts the streaming program with its standard output on `outFd`.
pid_t startStreamer(int outFd) {
  std::vector<char*> argv = {const_cast<char*>("head")};
  for (const auto& a : streamArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "head", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool reapedCleanly(pid_t pid) {
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same program with nothing reading its output.
void BM_DirectToDevNull(benchmark::State& state) {
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const double startCpu = cpuSeconds();
  for (auto _ : state) {
    if (!reapedCleanly(startStreamer(devNull))) {
      state.SkipWithError("head failed");
      break;
    }
  }
  reportCpu(state, startCpu);
  ::close(devNull);
  state.SetBytesProcessed(state.iterations() * streamBytes);
}

// The floor of any capture: the same program into a pipe that is only read
// and thrown away, in the runner's chunk size.
void BM_DirectThroughPipe(benchmark::State& state) {
  std::vector<char> chunk(64 * 1024);
  const double startCpu = cpuSeconds();
  for (auto _ : state) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe failed");
      break;
    }
    const pid_t pid = startStreamer(fds[1]);
    ::close(fds[1]);
    int64_t total = 0;
    for (ssize_t n; (n = ::read(fds[0], chunk.data(), chunk.size())) > 0;) total += n;
    ::close(fds[0]);
    if (!reapedCleanly(pid) || total != streamBytes) {
      state.SkipWithError("head failed");
      break;
    }
  }
  reportCpu(state, startCpu);
  state.SetBytesProcessed(state.iterations() * streamBytes);
}

}  // namespace

BENCHMARK(BM_RunCommandWithJob)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DirectThroughPipe)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DirectToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter(
      "runCommand with job log / same program to /dev/null (256 MiB, same run; target <= 3):",
      {{"256 MiB, wall time", "BM_RunCommandWithJob", "BM_DirectToDevNull", bench::atMost(3)},
       {"256 MiB, CPU time of all threads and children", "BM_RunCommandWithJob", "BM_DirectToDevNull", {},
        "cpu_ms_all"},
       {"runner over a bare pipe read, wall time", "BM_RunCommandWithJob", "BM_DirectThroughPipe"},
       {"runner over a bare pipe read, CPU time", "BM_RunCommandWithJob", "BM_DirectThroughPipe", {}, "cpu_ms_all"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
