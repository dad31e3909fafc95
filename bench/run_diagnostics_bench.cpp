// A whole run_diagnostics tool call through a loaded application against
// the bare cost of its checkers: the same command lines, taken from the job
// log of an untimed run, started one after another with posix_spawn and
// their output read into memory, nothing parsed (limit: 1.1 times).
// On a generated Go module of 290 files (30 packages; two failing tests,
// five unformatted files, one vet finding), two variants: no targets with
// checks ["all"] (gofmt -l over the module's files and gofmt -d on the five
// it lists, go test -json ./..., go vet ./...), and 20 .go files with the
// default checks (gofmt -d per file, go test -json on their packages). On a
// second workspace, the whole-component passes alone: checks ["format"] on
// a Go module of 200 files in 20 packages (gofmt -l, then gofmt -d on the
// three it lists), and checks ["syntax"] on a Python project of 200 files
// (one compile run over all of them; its virtual environments and caches
// are walked past).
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
#include "support/python_bench_package.h"
#include "support/whole_call_pairs.h"

namespace {

bench::wholeCallBench diagnostics("run_diagnostics_bench", "run_diagnostics", "devtools-rundiag-bench");
bench::wholeCallVariant allChecks;
bench::wholeCallVariant targetedFiles;
bench::pairedTimes pairedAll;
bench::pairedTimes pairedTargeted;

// The second workspace: go/ (a module of 200 files in 20 packages, three
// unformatted) and py/ (the Python project).
bench::wholeCallBench wholeComponents("run_diagnostics_bench", "run_diagnostics", "devtools-rundiag-whole-bench");
bench::wholeCallVariant goFormat;
bench::wholeCallVariant pythonSyntax;
bench::pairedTimes pairedGoFormat;
bench::pairedTimes pairedPythonSyntax;
const bench::goModuleShape formatModule = {.packages = 20,
                                           .sourcesPerPackage = 10,
                                           .testedPackages = 0,
                                           .failingPackages = {},
                                           .messyFiles = {"pkg02/file4.go", "pkg11/file0.go", "pkg19/file9.go"},
                                           .vetFindingPackage = -1};

void BM_WholeAll(benchmark::State& state) { diagnostics.wholeCall(state, allChecks, pairedAll); }
void BM_BareAll(benchmark::State& state) { diagnostics.bareCommands(state, allChecks); }
void BM_WholeTargeted(benchmark::State& state) { diagnostics.wholeCall(state, targetedFiles, pairedTargeted); }
void BM_BareTargeted(benchmark::State& state) { diagnostics.bareCommands(state, targetedFiles); }
void BM_WholeGoFormat(benchmark::State& state) { wholeComponents.wholeCall(state, goFormat, pairedGoFormat); }
void BM_BareGoFormat(benchmark::State& state) { wholeComponents.bareCommands(state, goFormat); }
void BM_WholePythonSyntax(benchmark::State& state) {
  wholeComponents.wholeCall(state, pythonSyntax, pairedPythonSyntax);
}
void BM_BarePythonSyntax(benchmark::State& state) { wholeComponents.bareCommands(state, pythonSyntax); }

std::string describeRun(const base::Json& result) {
  return "summary " + result["summary"].dump() + ", run's own duration_ms " + result["duration_ms"].dump();
}

// Writes a module of the shape in `dir`, formats all but its messy files
// and checks that gofmt lists exactly those.
bool writeFormattedModule(const std::string& dir, const bench::goModuleShape& shape) {
  std::vector<std::string> toFormat;
  if (!bench::writeGoModule(dir, shape, toFormat)) return false;
  auto gofmt = devtools::lookPath("gofmt");
  if (!gofmt.ok()) {
    std::fprintf(stderr, "run_diagnostics_bench: gofmt is not on the search path\n");
    return false;
  }
  bench::commandLine format = {*gofmt, "-w"};
  format.insert(format.end(), toFormat.begin(), toFormat.end());
  if (!bench::bareRun(format, dir).started) return false;
  const bench::bareOutcome unformatted = bench::bareRun({*gofmt, "-l", "."}, dir);
  std::size_t messy = 0;
  for (char c : unformatted.out) messy += c == '\n' ? 1 : 0;
  if (messy != shape.messyFiles.size()) {
    std::fprintf(stderr, "run_diagnostics_bench: expected %zu unformatted files, gofmt -l lists:\n%s\n",
                 shape.messyFiles.size(), unformatted.out.c_str());
    return false;
  }
  return true;
}

bool setUpWholeComponents() {
  const std::string go = wholeComponents.workspace() + "/go";
  const std::string py = wholeComponents.workspace() + "/py";
  if (!bench::makeDirectory(go) || !bench::makeDirectory(py)) return false;
  if (!writeFormattedModule(go, formatModule) || !bench::writePythonBenchProject(py)) return false;
  if (!wholeComponents.loadApplication()) return false;
  // Each component's root as the target: that component alone, checked
  // whole.
  goFormat.args = {{"background", false}, {"checks", {"format"}}, {"targets", {"go"}}};
  pythonSyntax.args = {{"background", false}, {"checks", {"syntax"}}, {"targets", {"py"}}};
  return wholeComponents.prepare("200 Go files, checks [\"format\"]", goFormat, formatModule.messyFiles.size() + 1,
                                 describeRun) &&
         wholeComponents.prepare("200 Python files, checks [\"syntax\"]", pythonSyntax, 1, describeRun);
}

bool setUp() {
  // Both before any go command: the second sets the Go build cache that
  // every run then uses.
  if (!diagnostics.makeDirectories() || !wholeComponents.makeDirectories()) return false;
  if (!writeFormattedModule(diagnostics.workspace(), bench::goModuleShape{})) return false;
  if (!diagnostics.loadApplication()) return false;

  allChecks.args = {{"background", false}, {"checks", {"all"}}};
  // Two files of every third package: three unformatted ones, one package
  // with a failing test.
  base::Json targets = base::Json::array();
  for (int p = 0; p < bench::goModulePackages; p += 3) {
    for (const char* file : {"/file0.go", "/file5.go"}) targets.push_back(bench::goPackageName(p) + file);
  }
  targetedFiles.args = {{"background", false}, {"targets", targets}};
  // gofmt -l, gofmt -d on each file it lists, go test, go vet.
  return diagnostics.prepare("all checks, no targets", allChecks, bench::goModuleMessyFiles.size() + 3, describeRun) &&
         diagnostics.prepare("20 targets, default checks", targetedFiles, targets.size() + 1, describeRun) &&
         setUpWholeComponents();
}

}  // namespace

BENCHMARK(BM_WholeAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_BareAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_WholeTargeted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_BareTargeted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_WholeGoFormat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_BareGoFormat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_WholePythonSyntax)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_BarePythonSyntax)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

int main(int argc, char** argv) {
  const int status = diagnostics.run(
      argc, argv, setUp, "whole run_diagnostics call / bare checker commands, same command lines (target <= 1.1):",
      {{"no targets, checks [\"all\"], wall time", "BM_WholeAll", "BM_BareAll", bench::atMost(1.1)},
       {"20 .go targets, default checks, wall time", "BM_WholeTargeted", "BM_BareTargeted", bench::atMost(1.1)},
       {"200 Go files, checks [\"format\"], wall time", "BM_WholeGoFormat", "BM_BareGoFormat", bench::atMost(1.1)},
       {"200 Python files, checks [\"syntax\"], wall time", "BM_WholePythonSyntax", "BM_BarePythonSyntax",
        bench::atMost(1.1)},
       {"no targets, checks [\"all\"], CPU of children", "BM_WholeAll", "BM_BareAll", {}, "child_cpu_ms"},
       {"20 .go targets, default checks, CPU of children", "BM_WholeTargeted", "BM_BareTargeted", {}, "child_cpu_ms"}},
      {{"no targets, checks [\"all\"]", &pairedAll, bench::atMost(1.1)},
       {"20 .go targets, default checks", &pairedTargeted, bench::atMost(1.1)},
       {"200 Go files, checks [\"format\"]", &pairedGoFormat, bench::atMost(1.1)},
       {"200 Python files, checks [\"syntax\"]", &pairedPythonSyntax, bench::atMost(1.1)}});
  wholeComponents.close();
  return status;
}
