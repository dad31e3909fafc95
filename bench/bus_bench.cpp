// Bus throughput: one envelope written and read back through a pipe, against
// parsing and dumping the same body with nlohmann-json alone, at 200 B,
// 64 KiB and 8 MiB. Prints the bus/baseline ratio per size at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <map>
#include <memory>
#include <string>

#include "base/json.h"
#include "pluginbus/byte_stream.h"
#include "pluginbus/frame.h"
#include "ratio_reporter.h"

namespace {

// A tool-result-like envelope whose compact body is about `size` bytes.
pluginbus::Envelope makeEnvelope(size_t size) {
  // The result depends on the size alone, so two calls with the same size build the same envelope.
  // Both benchmarks rely on this to work on equal bodies.
  pluginbus::Envelope env;
  env.JSONRPC = "2.0";
  env.ID = "5b1f0c1e-8f2a-4d8e-9a51-0f6a3c2b7d10";
  env.Kind = "RESPONSE";
  // Small bodies are padded to the exact size: the envelope is encoded once with an empty output,
  // and each missing byte becomes one 'o', which JSON writes as a single byte. If the empty form
  // already has that many bytes, it stays as it is.
  if (size < 300) {
    env.Result = base::Json::object({{"success", true}, {"output", ""}, {"job_id", "job-1"}});
    size_t have = pluginbus::encodeEnvelope(env)->size();
    if (have < size) (*env.Result)["output"] = std::string(size - have, 'o');
    return env;
  }
  // Measured while Result is still unset, so the estimate starts from the bare envelope plus 40
  // bytes.
  const size_t overhead = pluginbus::encodeEnvelope(env)->size();
  base::Json findings = base::Json::array();
  size_t estimate = overhead + 40;
  // Stops at the first finding that brings the estimate to the wanted size, so the estimate
  // overshoots by less than one finding. The 1 added per item is the comma between array elements.
  for (size_t i = 0; estimate < size; i++) {
    base::Json item = base::Json::object({{"path", fmt::format("src/pkg{}/file_{}.go", i % 17, i)},
                                          {"line", static_cast<double>(i % 400 + 1)},
                                          {"column", static_cast<double>(i % 80 + 1)},
                                          {"severity", i % 3 == 0 ? "error" : "warning"},
                                          {"message", "unused variable \"x\" <declared> & never used\ttab"}});
    estimate += base::encodeJson(item)->size() + 1;
    findings.push_back(std::move(item));
  }
  env.Result = base::Json::object({{"success", true}, {"findings", std::move(findings)}});
  return env;
}

struct PipeEnds {
  std::unique_ptr<pluginbus::FdStream> writer;
  std::unique_ptr<pluginbus::FdStream> reader;
  size_t capacity = 0;
};

// A pipe enlarged as far as an unprivileged process may (usually 1 MiB), so
// small frames are written and read back on one thread with no hand-off in
// the measurement.
PipeEnds bigPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  // F_SETPIPE_SZ returns the capacity really set, or -1 when refused. The fallback then asks for
  // the current size, because the caller compares frames with this number to decide whether one
  // thread is enough.
  int capacity = ::fcntl(fds[1], F_SETPIPE_SZ, 1024 * 1024);
  if (capacity < 0) capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
  return {std::make_unique<pluginbus::FdStream>(-1, fds[1], true), std::make_unique<pluginbus::FdStream>(fds[0], -1, true),
          static_cast<size_t>(capacity)};
}

void BM_BusWriteRead(benchmark::State& state) {
  pluginbus::Envelope env = makeEnvelope(static_cast<size_t>(state.range(0)));
  size_t bodySize = pluginbus::encodeEnvelope(env)->size();
  PipeEnds pipe = bigPipe();
  pluginbus::FrameWriter writer(*pipe.writer);
  pluginbus::FrameReader reader(*pipe.reader);

  // Frames larger than the pipe are written by a second thread on demand.
  std::mutex mu;
  std::condition_variable cv;
  int requested = 0;
  bool stop = false;
  std::thread helper;
  // A frame is the body plus 4 bytes. If it doesn't fit in the pipe, a single thread would block
  // in the write and never get to the read. A 64 KiB body fits a 1 MiB pipe, but needs the helper
  // if the pipe stayed at 64 KiB.
  const bool threaded = bodySize + 4 > pipe.capacity;
  if (threaded) {
    helper = std::thread([&] {
      std::unique_lock lock(mu);
      for (;;) {
        // The predicate covers a request made before this thread began to wait, as well as
        // spurious wakeups.
        cv.wait(lock, [&] { return requested > 0 || stop; });
        if (stop) return;
        requested--;
        // The mutex guards only the counter and the flag. It is not held through a write, which
        // can block until the other thread drains the pipe.
        lock.unlock();
        // Aborts because the benchmark thread would otherwise wait in ReadEnvelope for a frame
        // that isn't coming.
        if (writer.WriteEnvelope(env)) std::abort();
        lock.lock();
      }
    });
  }
  for (auto _ : state) {
    if (threaded) {
      {
        std::lock_guard lock(mu);
        requested++;
      }
      cv.notify_one();
    } else if (writer.WriteEnvelope(env)) {
      state.SkipWithError("write failed");
    }
    // One read follows each write or request, so frames don't pile up in the pipe from one
    // iteration to the next.
    auto got = reader.ReadEnvelope();
    if (!got.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(got);
  }
  if (threaded) {
    {
      // The helper holds references to locals of this function, so it must be stopped and joined
      // before they go out of scope. Destroying a joinable std::thread would also end the process.
      std::lock_guard lock(mu);
      stop = true;
    }
    cv.notify_one();
    helper.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bodySize));
  state.counters["body_bytes"] = static_cast<double>(bodySize);
}

void BM_NlohmannParseDump(benchmark::State& state) {
  // The text comes from the bus's own encoder, so the baseline parses the very bytes the bus
  // carries. Encoding happens before the timed loop.
  std::string body = *pluginbus::encodeEnvelope(makeEnvelope(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(body);
    std::string out = doc.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["body_bytes"] = static_cast<double>(body.size());
}

// Used for the registrations and again in main to build the names of the runs, such as
// BM_BusWriteRead/65536, so the two can't drift apart.
constexpr int64_t sizes[] = {200, 64 * 1024, 8 * 1024 * 1024};

}  // namespace

BENCHMARK(BM_BusWriteRead)->Arg(sizes[0])->Arg(sizes[1])->Arg(sizes[2]);
BENCHMARK(BM_NlohmannParseDump)->Arg(sizes[0])->Arg(sizes[1])->Arg(sizes[2]);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::vector<bench::RatioReporter::Pair> pairs;
  for (int64_t size : sizes) {
    pairs.push_back({fmt::format("{:9} bytes", size), fmt::format("BM_BusWriteRead/{}", size),
                     fmt::format("BM_NlohmannParseDump/{}", size), bench::atMost(1.5)});
  }
  bench::RatioReporter reporter("bus write+read / nlohmann parse+dump (same body, same run; limit 1.5):", pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
