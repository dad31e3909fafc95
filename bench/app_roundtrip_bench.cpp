// run_utility round trips (sha256 of 1 KiB) through the real developer
// tools process over pipes, against a bare echo over the same framing, in
// the same run. Reported as the application's rate over the echo's rate.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/task_group.h"
#include "pluginbus/byte_stream.h"
#include "pluginbus/conn.h"
#include "ratio_reporter.h"
#include "support/child_pipes.h"


namespace {

using namespace std::chrono_literals;

// One end of the bus with a read loop; `echo` answers requests inline as a
// trivial tool would, otherwise requests are answered {} (with the hello's
// grant) on tasks of their own, as a host must while its load is pending.
class Peer {
 public:
  Peer(std::shared_ptr<pluginbus::ByteStream> stream, bool echo) {
    conn_ = std::make_shared<pluginbus::Conn>("bench", std::move(stream), [this, echo](pluginbus::Envelope env) {
      if (env.Kind != "REQUEST") return;
      if (echo) {
        conn_->Send(pluginbus::answerFor(env, base::Json::object({{"success", true}, {"output", "ok"}}))).ignore();
        return;
      }
      tasks_.spawn([this, env = std::move(env)] {
        base::Json result = base::Json::object();
        if (env.Method == "system.hello" && env.Params) result["caps_granted"] = (*env.Params)["caps_want"];
        conn_->Send(pluginbus::answerFor(env, std::move(result))).ignore();
      }).ignore();
    });
    reader_ = std::thread([this] { conn_->ReadLoop(base::background()); });
  }
  ~Peer() {
    conn_->Close().ignore();
    reader_.join();
    tasks_.wait();
  }
  pluginbus::Conn& conn() { return *conn_; }

 private:
  std::shared_ptr<pluginbus::Conn> conn_;
  base::TaskGroup tasks_;
  std::thread reader_;
};

// The developer tools process, loaded, with this process as its host.
struct AppFixture {
  pid_t pid = -1;
  std::unique_ptr<Peer> host;
  std::filesystem::path dataDir = std::filesystem::temp_directory_path() / ("roundtrip-" + std::to_string(::getpid()));
  AppFixture() {
    const bench::pipedChild child = bench::spawnWithPipes(DEVELOPER_TOOLS_PATH, false);
    pid = child.pid;
    host = std::make_unique<Peer>(std::make_shared<pluginbus::FdStream>(child.out, child.in, true), false);
    auto loaded = host->conn().Call(base::background(), "lifecycle.load",
                                    base::Json::object({{"config", base::Json::object({{"data_dir", dataDir.string()},
                                                                                       {"auto_install_dependencies", false}})}}),
                                    30s);
    if (loaded.error) std::abort();
  }
  ~AppFixture() {
    (void)host->conn().Call(base::background(), "lifecycle.unload", base::Json::object(), 30s);
    host.reset();  // closes the pipes: the application ends
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::filesystem::remove_all(dataDir);
  }
};

struct EchoFixture {
  std::unique_ptr<Peer> server;
  std::unique_ptr<Peer> client;
  EchoFixture() {
    auto pair = pluginbus::pipePairStreams();
    server = std::make_unique<Peer>(std::shared_ptr<pluginbus::ByteStream>(std::move(pair->first)), true);
    client = std::make_unique<Peer>(std::shared_ptr<pluginbus::ByteStream>(std::move(pair->second)), false);
  }
};

const base::Json utilityCall = base::Json::object(
    {{"name", "run_utility"},
     {"args", base::Json::object({{"domain", "hash"}, {"operation", "sha256"}, {"input", std::string(1024, 'x')}})}});

void BM_EchoRoundTrip(benchmark::State& state) {
  EchoFixture echo;
  for (auto _ : state) {
    auto got = echo.client->conn().Call(base::background(), "tool.execute", utilityCall, 30s);
    if (got.error) state.SkipWithError("echo call failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AppRunUtilityRoundTrip(benchmark::State& state) {
  AppFixture app;
  for (auto _ : state) {
    auto got = app.host->conn().Call(base::background(), "tool.execute", utilityCall, 30s);
    if (got.error || !got.value || !got.value->Result || !(*got.value->Result)["success"].get<bool>()) {
      state.SkipWithError("run_utility failed");
    }
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_EchoRoundTrip)->UseRealTime();
BENCHMARK(BM_AppRunUtilityRoundTrip)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter(
      "run_utility through the application / bare echo, rate ratio (same run; target >= 0.60):",
      {{"rate", "BM_AppRunUtilityRoundTrip/real_time", "BM_EchoRoundTrip/real_time", bench::atLeast(0.60),
        "items_per_second"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
