// A whole run_diagnostics tool call through a loaded application, on a
// generated Go module of 290 files (30 packages; two failing tests, five
// unformatted files, one vet finding), against the bare cost of its
// checkers: the same command lines, taken from the job log of an untimed
// run, started one after another with posix_spawn and their output read into
// memory, nothing parsed (limit: 1.1 times). Two variants: no targets with
// checks ["all"] (go test -json ./..., go vet ./...), and 20 .go files with
// the default checks (gofmt -d per file, go test -json on their packages).
// Go runs offline with a build cache of its own under the temporary
// directory, warmed by one untimed run of each variant and of its bare
// commands, so both sides see the same cache state. Since the machine's load
// drifts between benchmarks, the whole benchmarks also run the bare commands
// beside every timed run (untimed, alternately before and after) and print
// the ratio of those pairs and the median extra per run as well. Everything
// is removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "devtools/core/child_process.h"
#include "ratio_reporter.h"
#include "support/bare_spawn.h"
#include "support/go_bench_module.h"
#include "support/whole_call_pairs.h"

namespace {

bench::wholeCallBench diagnostics("run_diagnostics_bench", "run_diagnostics", "devtools-rundiag-bench");
bench::wholeCallVariant allChecks;
bench::wholeCallVariant targetedFiles;
bench::pairedTimes pairedAll;
bench::pairedTimes pairedTargeted;

void BM_WholeAll(benchmark::State& state) { diagnostics.wholeCall(state, allChecks, pairedAll); }
void BM_BareAll(benchmark::State& state) { diagnostics.bareCommands(state, allChecks); }
void BM_WholeTargeted(benchmark::State& state) { diagnostics.wholeCall(state, targetedFiles, pairedTargeted); }
void BM_BareTargeted(benchmark::State& state) { diagnostics.bareCommands(state, targetedFiles); }

std::string describeRun(const base::Json& result) {
  return "summary " + result["summary"].dump() + ", run's own duration_ms " + result["duration_ms"].dump();
}

bool setUp() {
  if (!diagnostics.makeDirectories()) return false;
  const std::string& workspaceRoot = diagnostics.workspace();
  std::vector<std::string> toFormat;
  if (!bench::writeGoBenchModule(workspaceRoot, toFormat)) return false;
  auto gofmt = devtools::lookPath("gofmt");
  if (!gofmt.ok()) {
    std::fprintf(stderr, "run_diagnostics_bench: gofmt is not on the search path\n");
    return false;
  }
  bench::commandLine format = {*gofmt, "-w"};
  format.insert(format.end(), toFormat.begin(), toFormat.end());
  if (!bench::bareRun(format, workspaceRoot).started) return false;
  const bench::bareOutcome unformatted = bench::bareRun({*gofmt, "-l", "."}, workspaceRoot);
  std::size_t messy = 0;
  for (char c : unformatted.out) messy += c == '\n' ? 1 : 0;
  if (messy != bench::goModuleMessyFiles.size()) {
    std::fprintf(stderr, "run_diagnostics_bench: expected %zu unformatted files, gofmt -l lists:\n%s\n",
                 bench::goModuleMessyFiles.size(), unformatted.out.c_str());
    return false;
  }
  if (!diagnostics.loadApplication()) return false;

  allChecks.args = {{"background", false}, {"checks", {"all"}}};
  // Two files of every third package: three unformatted ones, one package
  // with a failing test.
  base::Json targets = base::Json::array();
  for (int p = 0; p < bench::goModulePackages; p += 3) {
    for (const char* file : {"/file0.go", "/file5.go"}) targets.push_back(bench::goPackageName(p) + file);
  }
  targetedFiles.args = {{"background", false}, {"targets", targets}};
  return diagnostics.prepare("all checks, no targets", allChecks, 2, describeRun) &&
         diagnostics.prepare("20 targets, default checks", targetedFiles, targets.size() + 1, describeRun);
}

}  // namespace

BENCHMARK(BM_WholeAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_BareAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_WholeTargeted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_BareTargeted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

int main(int argc, char** argv) {
  return diagnostics.run(
      argc, argv, setUp, "whole run_diagnostics call / bare checker commands, same command lines (target <= 1.1):",
      {{"no targets, checks [\"all\"], wall time", "BM_WholeAll", "BM_BareAll", bench::atMost(1.1)},
       {"20 .go targets, default checks, wall time", "BM_WholeTargeted", "BM_BareTargeted", bench::atMost(1.1)},
       {"no targets, checks [\"all\"], CPU of children", "BM_WholeAll", "BM_BareAll", {}, "child_cpu_ms"},
       {"20 .go targets, default checks, CPU of children", "BM_WholeTargeted", "BM_BareTargeted", {}, "child_cpu_ms"}},
      {{"no targets, checks [\"all\"]", &pairedAll, bench::atMost(1.1)},
       {"20 .go targets, default checks", &pairedTargeted, bench::atMost(1.1)}});
}
