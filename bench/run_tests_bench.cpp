// A whole run_tests tool call (waited for) through a loaded application, on
// a generated Go module of 6 packages with six passing tests each, against
// the bare cost of its test tasks: the same command lines (go test ./... and
// go test -race ./..., the two test tasks of a Go workspace), taken from the
// job log of an untimed run, started one after another with posix_spawn and
// their output read into memory (limit: 1.1 times). Go runs offline with a
// build cache of its own, warmed by the untimed run of both sides; every
// timed whole run is paired with a bare run beside it for the paired ratio
// and the median extra per run. Everything is removed at the end.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "support/go_bench_module.h"
#include "support/whole_call_pairs.h"

namespace {

bench::wholeCallBench tests("run_tests_bench", "run_tests", "devtools-runtests-bench");
bench::wholeCallVariant allTasks;
bench::pairedTimes pairedAll;

void BM_WholeRunTests(benchmark::State& state) { tests.wholeCall(state, allTasks, pairedAll); }
void BM_BareRunTests(benchmark::State& state) { tests.bareCommands(state, allTasks); }

std::string describeRun(const base::Json& result) {
  std::string text = "total " + result["total"].dump() + ", passed " + result["passed"].dump() + ", failed " +
                     result["failed"].dump() + ", tasks' own duration_ms";
  if (result["tasks"].is_array()) {
    for (const base::Json& task : result["tasks"]) text += " " + task.value("duration_ms", base::Json()).dump();
  }
  return text;
}

bool setUp() {
  if (!tests.makeDirectories()) return false;
  // Nothing here goes through gofmt.
  std::vector<std::string> unused;
  if (!bench::writeGoModule(tests.workspace(), bench::goTestRunModule, unused)) return false;
  if (!tests.loadApplication()) return false;
  allTasks.args = {{"background", false}};
  return tests.prepare("both test tasks", allTasks, 2, describeRun);
}

}  // namespace

BENCHMARK(BM_WholeRunTests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_BareRunTests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

int main(int argc, char** argv) {
  return tests.run(argc, argv, setUp, "whole run_tests call / bare test commands, same command lines (target <= 1.1):",
                   {{"go test ./... and go test -race ./..., wall time", "BM_WholeRunTests", "BM_BareRunTests",
                     bench::atMost(1.1)},
                    {"go test ./... and go test -race ./..., CPU of children", "BM_WholeRunTests", "BM_BareRunTests",
                     {}, "child_cpu_ms"}},
                   {{"go test ./... and go test -race ./...", &pairedAll, bench::atMost(1.1)}});
}
