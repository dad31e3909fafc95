// Start-up: time from starting the developer tools process to its hello
// frame on standard output, against a C++ program that only writes one
// frame, in the same run; then the resident memory of an idle, loaded
// application.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/context.h"
#include "base/task_group.h"
#include "pluginbus/byte_stream.h"
#include "pluginbus/conn.h"
#include "ratio_reporter.h"
#include "support/child_pipes.h"


namespace {

// Starts the program, waits for the four header bytes of its first frame,
// then ends it.
void startToFirstFrame(benchmark::State& state, const char* path) {
  for (auto _ : state) {
    bench::pipedChild c = bench::spawnWithPipes(path, true);
    char header[4];
    size_t got = 0;
    while (got < sizeof header) {
      ssize_t n = ::read(c.out, header + got, sizeof header - got);
      if (n <= 0) {
        state.SkipWithError("no frame");
        break;
      }
      got += static_cast<size_t>(n);
    }
    state.PauseTiming();
    ::close(c.in);  // the application ends when its input closes
    ::close(c.out);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    state.ResumeTiming();
  }
}

void BM_HelloFrameProgram(benchmark::State& state) { startToFirstFrame(state, HELLO_FRAME_PATH); }
void BM_DeveloperToolsStart(benchmark::State& state) { startToFirstFrame(state, DEVELOPER_TOOLS_PATH); }

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Loads the application as a host would and reads its resident memory.
long idleLoadedResidentKiB() {
  bench::pipedChild c = bench::spawnWithPipes(DEVELOPER_TOOLS_PATH, true);
  auto stream = std::make_shared<pluginbus::FdStream>(c.out, c.in, true);
  std::shared_ptr<pluginbus::Conn> conn;
  base::TaskGroup answers;  // joined before the connection goes away
  conn = std::make_shared<pluginbus::Conn>("bench-host", stream, [&conn, &answers](pluginbus::Envelope env) {
    if (env.Kind != "REQUEST") return;
    base::Json result = base::Json::object();
    if (env.Method == "system.hello") result["caps_granted"] = (*env.Params)["caps_want"];
    pluginbus::Envelope reply = pluginbus::answerFor(env, std::move(result));
    // Answer off the read task: registration calls arrive while load waits.
    answers.spawn([conn, reply] { conn->Send(reply).ignore(); }).ignore();
  });
  std::thread reader([conn] { conn->ReadLoop(base::background()); });
  auto dataDir = std::filesystem::temp_directory_path() / ("startup-bench-" + std::to_string(::getpid()));
  auto loaded = conn->Call(base::background(), "lifecycle.load",
                           base::Json::object({{"config", base::Json::object({{"data_dir", dataDir.string()}})}}),
                           std::chrono::seconds(30));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long kib = loaded.error ? -1 : residentKiB(c.pid);
  (void)conn->Call(base::background(), "lifecycle.unload", base::Json::object(), std::chrono::seconds(30));
  conn->Close().ignore();
  reader.join();
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  answers.wait();
  std::filesystem::remove_all(dataDir);
  return kib;
}

}  // namespace

BENCHMARK(BM_HelloFrameProgram)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeveloperToolsStart)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter("start to hello frame (same run):",
                                {{"developer-tools / one-frame C++ program", "BM_DeveloperToolsStart",
                                  "BM_HelloFrameProgram"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const long kib = idleLoadedResidentKiB();
  std::printf("resident memory of an idle loaded application: %ld KiB\n", kib);
  bench::recordFigure("resident memory of an idle loaded application, KiB",
                      kib > 0 ? std::optional<double>(static_cast<double>(kib)) : std::nullopt, {});
  return 0;
}
