// Round trips of a trivial tool call through the SDK over pipes, one at a
// time and with 64 calls in flight, against a bare echo peer over the same
// framing in the same run. Prints SDK/echo rate ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/context.h"
#include "pluginbus/byte_stream.h"
#include "pluginbus/conn.h"
#include "pluginsdk/sdk.h"
#include "pluginsdk/tool_plugin_base.h"
#include "ratio_reporter.h"

namespace {

using namespace std::chrono_literals;

// The host side: a Conn that answers whatever the plug-in asks with {} (the
// hello with a grant), inline on its read task.
struct Host {
  std::shared_ptr<pluginbus::Conn> conn;
  std::thread reader;
  ~Host() {
    conn->Close().ignore();
    if (reader.joinable()) reader.join();
  }
};

std::unique_ptr<Host> startHost(std::shared_ptr<pluginbus::ByteStream> stream, bool echo) {
  auto host = std::make_unique<Host>();
  Host* raw = host.get();
  host->conn = std::make_shared<pluginbus::Conn>("host", std::move(stream), [raw, echo](pluginbus::Envelope env) {
    if (env.Kind != "REQUEST") return;
    base::Json result = base::Json::object();
    if (env.Method == "system.hello") result["caps_granted"] = base::Json::array({"tool.register"});
    if (echo) result = base::Json::object({{"success", true}, {"output", "ok"}});
    raw->conn->Send(pluginbus::answerFor(env, std::move(result))).ignore();
  });
  host->reader = std::thread([raw] { raw->conn->ReadLoop(base::background()); });
  return host;
}

// A bare echo over the same framing: the "plug-in" answers on its read task.
struct EchoFixture {
  std::unique_ptr<Host> server;
  std::unique_ptr<Host> client;
  EchoFixture() {
    auto pair = pluginbus::pipePairStreams();
    server = startHost(std::shared_ptr<pluginbus::ByteStream>(std::move(pair->first)), true);
    client = startHost(std::shared_ptr<pluginbus::ByteStream>(std::move(pair->second)), false);
  }
};

// A served SDK with one trivial tool; the client plays the host.
struct SDKFixture {
  std::shared_ptr<pluginsdk::ToolPluginBase> plugin = pluginsdk::NewToolPlugin("bench");
  std::shared_ptr<pluginsdk::SDK> sdk;
  std::unique_ptr<Host> client;
  std::thread serving;
  SDKFixture() {
    pluginsdk::ToolDef def;
    def.Name = "noop";
    plugin->AddTool(def, [](const base::ContextPtr&, const base::Json&) -> pluginsdk::ToolOutcome {
      pluginsdk::ToolResult r;
      r.Success = true;
      r.Output = "ok";
      return {r, {}};
    }).ignore();
    sdk = pluginsdk::SDK::New(plugin);
    sdk->SetCapsWanted({"tool.register"});
    auto pair = pluginbus::pipePairStreams();
    std::shared_ptr<pluginbus::ByteStream> pluginEnd(std::move(pair->first));
    client = startHost(std::shared_ptr<pluginbus::ByteStream>(std::move(pair->second)), false);
    serving = std::thread([this, pluginEnd] { sdk->ServeRW(base::background(), pluginEnd).ignore(); });
    while (sdk->CapsGranted().empty()) std::this_thread::sleep_for(1ms);
  }
  ~SDKFixture() {
    client.reset();
    serving.join();
  }
};

const base::Json callParams = base::Json::object({{"name", "noop"}, {"args", base::Json::object()}});

template <typename Fixture>
void runCalls(benchmark::State& state, std::unique_ptr<Fixture>& fixture, std::mutex& mu) {
  {
    std::lock_guard lock(mu);
    if (state.thread_index() == 0 && !fixture) fixture = std::make_unique<Fixture>();
  }
  // Every thread waits for the fixture built by thread 0.
  while (true) {
    std::lock_guard lock(mu);
    if (fixture) break;
  }
  auto& conn = *fixture->client->conn;
  for (auto _ : state) {
    auto got = conn.Call(base::background(), "tool.execute", callParams, 30s);
    if (got.error) state.SkipWithError("call failed");
  }
  state.SetItemsProcessed(state.iterations());
}

std::mutex echoMu;
std::unique_ptr<EchoFixture> echoFixture;
std::mutex sdkMu;
std::unique_ptr<SDKFixture> sdkFixture;

void BM_EchoCall(benchmark::State& state) { runCalls(state, echoFixture, echoMu); }
void BM_SDKToolCall(benchmark::State& state) { runCalls(state, sdkFixture, sdkMu); }

}  // namespace

BENCHMARK(BM_EchoCall)->UseRealTime()->Threads(1)->Threads(64);
BENCHMARK(BM_SDKToolCall)->UseRealTime()->Threads(1)->Threads(64);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A rate ratio: SDK calls per second over echo calls per second.
  bench::RatioReporter reporter("SDK tool calls / bare echo calls, rate ratio (same run; target >= 0.70):",
                                {{"real_time/threads:1", "BM_EchoCall/real_time/threads:1",
                                  "BM_SDKToolCall/real_time/threads:1", bench::atLeast(0.70)},
                                 {"real_time/threads:64", "BM_EchoCall/real_time/threads:64",
                                  "BM_SDKToolCall/real_time/threads:64", bench::atLeast(0.70)}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  sdkFixture.reset();
  echoFixture.reset();
  return 0;
}
