// run_utility on a 16 MiB JSON document: a "json" "format" call (parse,
// canonical indented write, result record) against nlohmann-json parsing
// and dumping the same document with two-space indentation in the same run
// (limit: 2 times). Prints the ratio at the end.
#include <benchmark/benchmark.h>

#include <string>

#include "base/context.h"
#include "base/json.h"
#include "devtools/utilities/utility_operations.h"
#include "ratio_reporter.h"

namespace {

constexpr std::size_t documentBytes = 16 * 1024 * 1024 - 4096;

// Records with text (including characters the canonical writer escapes),
// integers, fractions, flags, nulls and nested containers.
const std::string& document() {
  static const std::string doc = [] {
    std::string text = "[";
    for (int i = 0; text.size() < documentBytes; ++i) {
      if (i > 0) text += ',';
      text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item <" + std::to_string(i) +
              "> & more\",\"score\":" + std::to_string(i) + ".25,\"tags\":[\"a\",\"b\",null],\"ok\":true," +
              "\"nested\":{\"z\":[1,2,{\"k\":\"v\"}],\"a\":-1e-9}}";
    }
    text += "]";
    return text;
  }();
  return doc;
}

void BM_RunUtilityJsonFormat(benchmark::State& state) {
  const base::Json args =
      base::Json::object({{"domain", "json"}, {"operation", "format"}, {"input", document()}});
  const base::ContextPtr ctx = base::background();
  for (auto _ : state) {
    auto outcome = devtools::runUtility(ctx, args);
    if (outcome.error || !outcome.value || !outcome.value->Success) {
      state.SkipWithError("format failed");
      break;
    }
    benchmark::DoNotOptimize(outcome.value->Output.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document().size()));
}

void BM_NlohmannParseDump(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    std::string text = nlohmann::json::parse(doc).dump(2);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document().size()));
}

}  // namespace

BENCHMARK(BM_RunUtilityJsonFormat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_NlohmannParseDump)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter(
      "run_utility json format / nlohmann parse+dump(2) (16 MiB, same run; target <= 2):",
      {{"16 MiB document, wall time", "BM_RunUtilityJsonFormat", "BM_NlohmannParseDump", bench::atMost(2)}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
