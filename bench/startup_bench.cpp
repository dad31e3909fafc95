// Start-up: time from starting the developer tools process to its hello
// frame on standard output, against a C++ program that only writes one
// frame, in the same run; then the resident memory of an idle, loaded
// application.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  int in = -1;   // the child's standard input (our write end)
  int out = -1;  // the child's standard output (our read end)
};

Child spawnWithPipes(const char* path) {
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(path), nullptr};
  Child c;
  if (::posix_spawn(&c.pid, path, &actions, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  c.in = toChild[1];
  c.out = fromChild[0];
  return c;
}

// Starts the program, waits for the four header bytes of its first frame,
// then ends it.
void startToFirstFrame(benchmark::State& state, const char* path) {
  for (auto _ : state) {
    Child c = spawnWithPipes(path);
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
  Child c = spawnWithPipes(DEVELOPER_TOOLS_PATH);
  auto stream = std::make_shared<pluginbus::FdStream>(c.out, c.in, true);
  std::shared_ptr<pluginbus::Conn> conn;
  base::TaskGroup answers;  // joined before the connection goes away
  conn = std::make_shared<pluginbus::Conn>("bench-host", stream, [&conn, &answers](pluginbus::Envelope env) {
    if (env.Kind != "REQUEST") return;
    pluginbus::Envelope reply;
    reply.JSONRPC = "2.0";
    reply.ID = env.ID;
    reply.Kind = "RESPONSE";
    reply.Result = base::Json::object();
    if (env.Method == "system.hello") (*reply.Result)["caps_granted"] = (*env.Params)["caps_want"];
    // Answer off the read task: registration calls arrive while load waits.
    answers.spawn([conn, reply] { (void)conn->Send(reply); });
  });
  std::thread reader([conn] { conn->ReadLoop(base::background()); });
  auto dataDir = std::filesystem::temp_directory_path() / ("startup-bench-" + std::to_string(::getpid()));
  auto loaded = conn->Call(base::background(), "lifecycle.load",
                           base::Json::object({{"config", base::Json::object({{"data_dir", dataDir.string()}})}}),
                           std::chrono::seconds(30));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long kib = loaded.error ? -1 : residentKiB(c.pid);
  (void)conn->Call(base::background(), "lifecycle.unload", base::Json::object(), std::chrono::seconds(30));
  (void)conn->Close();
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
  std::printf("resident memory of an idle loaded application: %ld KiB\n", idleLoadedResidentKiB());
  return 0;
}
