// run_utility sha256 (of 1 KiB) as an MCP client calls it through
// developer-tools-mcp, against the same call through the host program's own
// connection to the plug-in (HostSession over pipes), in the same run: what
// the bridge adds per sequential call, as a ratio of the time per call. The
// two are also timed call for call in turn, which a busy machine disturbs
// less than two runs one after the other.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/process_spawn.h"
#include "host/child_process.h"
#include "host/console.h"
#include "host/host_session.h"
#include "host/pipe_stream.h"
#include "host/plugin_calls.h"
#include "ratio_reporter.h"

namespace {

using namespace std::chrono_literals;

const base::Json utilityArgs = {{"domain", "hash"}, {"operation", "sha256"}, {"input", std::string(1024, 'x')}};

// A data directory of its own for each fixture; nothing is installed.
struct DataDir {
  std::filesystem::path path;
  explicit DataDir(const std::string& name)
      : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
  }
  ~DataDir() { std::filesystem::remove_all(path); }
};

// The plug-in loaded by the host program's pieces, as vexlin-host drives it.
struct DirectFixture {
  DataDir data{"mcp-bench-direct"};
  int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  host::Console console{true, nullFd, nullFd};
  std::unique_ptr<host::ChildProcess> child;
  std::unique_ptr<host::HostSession> session;

  DirectFixture() {
    auto spawned = host::ChildProcess::spawn({DEVELOPER_TOOLS_PATH});
    if (!spawned.ok()) std::abort();
    child = std::move(*spawned);
    auto stream = std::make_shared<host::PipeStream>(child->takeStdoutReadFd(), child->takeStdinWriteFd());
    session = std::make_unique<host::HostSession>(stream, console, false);
    session->start();
    if (session->waitHello(base::background(), 30s)) std::abort();
    base::Json config = {{"data_dir", data.path.string()}, {"auto_install_dependencies", false}};
    if (host::callPlugin(*session, base::background(), "lifecycle.load", {{"config", config}}, 30s).error) std::abort();
  }
  ~DirectFixture() {
    (void)host::callPlugin(*session, base::background(), "lifecycle.unload", base::Json::object(), 10s);
    session->closeInput();
    if (!child->waitFor(10s)) child->kill();
    session->stop();
    ::close(nullFd);
  }
};

// developer-tools-mcp on a pair of pipes, initialized; one request written
// and its one answer line read at a time, as a sequential client does.
struct BridgeFixture {
  DataDir data{"mcp-bench-bridge"};
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string buffer;

  BridgeFixture() {
    int toBridge[2];
    int fromBridge[2];
    if (::pipe2(toBridge, O_CLOEXEC) != 0 || ::pipe2(fromBridge, O_CLOEXEC) != 0) std::abort();
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    base::spawnRequest request;
    request.path = DEVELOPER_TOOLS_MCP_PATH;
    request.argv = {DEVELOPER_TOOLS_MCP_PATH, "--data-dir", data.path.string(), "--config",
                    R"({"auto_install_dependencies": false})", "--plugin", DEVELOPER_TOOLS_PATH};
    request.stdinFd = toBridge[0];
    request.stdoutFd = fromBridge[1];
    request.stderrFd = devNull;
    if (base::spawnInOwnGroup(request, pid) != 0) std::abort();
    for (int fd : {toBridge[0], fromBridge[1], devNull}) ::close(fd);
    in = toBridge[1];
    out = fromBridge[0];
    auto answer = roundTrip(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                            R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    if (answer.find("\"result\"") == std::string::npos) std::abort();
    writeLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  ~BridgeFixture() {
    ::close(in);  // the bridge unloads the plug-in and exits
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);
  }

  void writeLine(const std::string& line) {
    std::string text = line + "\n";
    size_t off = 0;
    while (off < text.size()) {
      ssize_t put = ::write(in, text.data() + off, text.size() - off);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) std::abort();
      off += static_cast<size_t>(put);
    }
  }
  std::string readLine() {
    for (;;) {
      if (size_t nl = buffer.find('\n'); nl != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return line;
      }
      char chunk[65536];
      ssize_t got = ::read(out, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) std::abort();
      buffer.append(chunk, static_cast<size_t>(got));
    }
  }
  std::string roundTrip(const std::string& line) {
    writeLine(line);
    return readLine();
  }
};

void BM_DirectRunUtility(benchmark::State& state) {
  DirectFixture fixture;
  for (auto _ : state) {
    host::CallOutcome out = host::executeTool(*fixture.session, base::background(), "run_utility", utilityArgs, 30s);
    if (out.error || !host::toolSucceeded(out.result)) state.SkipWithError("run_utility failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// Each request is encoded per call, as a client encodes its calls.
std::string toolsCallLine(int64_t id) {
  return base::Json{{"jsonrpc", "2.0"},
                    {"id", id},
                    {"method", "tools/call"},
                    {"params", {{"name", "run_utility"}, {"arguments", utilityArgs}}}}
      .dump();
}

void BM_BridgeRunUtility(benchmark::State& state) {
  BridgeFixture fixture;
  int64_t id = 1;
  for (auto _ : state) {
    const std::string answer = fixture.roundTrip(toolsCallLine(id++));
    if (answer.find(R"("isError":false)") == std::string::npos) state.SkipWithError("tools/call failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// Both ways in turn, call for call, so that both see the same moments of a
// busy machine: the time per call of each, and the bridge's over the direct.
void BM_InterleavedRunUtility(benchmark::State& state) {
  DirectFixture direct;
  BridgeFixture bridge;
  int64_t id = 1;
  std::chrono::nanoseconds directTime{0};
  std::chrono::nanoseconds bridgeTime{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    host::CallOutcome out = host::executeTool(*direct.session, base::background(), "run_utility", utilityArgs, 30s);
    const auto between = std::chrono::steady_clock::now();
    const std::string answer = bridge.roundTrip(toolsCallLine(id++));
    const auto end = std::chrono::steady_clock::now();
    if (out.error || !host::toolSucceeded(out.result) || answer.find(R"("isError":false)") == std::string::npos) {
      state.SkipWithError("run_utility failed");
    }
    directTime += between - start;
    bridgeTime += end - between;
  }
  const double calls = static_cast<double>(state.iterations());
  state.counters["direct_us"] = std::chrono::duration<double, std::micro>(directTime).count() / calls;
  state.counters["bridge_us"] = std::chrono::duration<double, std::micro>(bridgeTime).count() / calls;
  state.counters["bridge_per_direct"] =
      static_cast<double>(bridgeTime.count()) / static_cast<double>(std::max<int64_t>(directTime.count(), 1));
}

}  // namespace

BENCHMARK(BM_DirectRunUtility)->UseRealTime();
BENCHMARK(BM_BridgeRunUtility)->UseRealTime();
BENCHMARK(BM_InterleavedRunUtility)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter(
      "tools/call run_utility through developer-tools-mcp / the same call over the host program's connection, "
      "time per sequential call (same run; target <= 1.20):",
      {{"time per call", "BM_BridgeRunUtility/real_time", "BM_DirectRunUtility/real_time", bench::atMost(1.20)},
       // The interleaved benchmark's own ratio.
       {"time per call, the two called in turn", "BM_InterleavedRunUtility/real_time", "", bench::atMost(1.20),
        "bridge_per_direct"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
