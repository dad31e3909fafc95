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
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "devtools/app/application.h"
#include "devtools/core/child_process.h"
#include "ratio_reporter.h"
#include "support/bare_spawn.h"
#include "support/go_bench_module.h"

namespace {

using commandLine = std::vector<std::string>;

struct variant {
  base::Json args;
  std::vector<commandLine> commands;  // as the job log showed them
};

std::string benchRoot;
std::string workspaceRoot;
std::shared_ptr<devtools::developerToolsApplication> app;
variant allChecks;
variant targetedFiles;

// CPU seconds of this process (all threads) and of its reaped children
// (with the descendants they reaped: go's compilers and test binaries).
struct cpuSplit {
  double self = 0;
  double children = 0;
};

cpuSplit cpuNow() {
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  rusage self{};
  rusage children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return {seconds(self.ru_utime) + seconds(self.ru_stime), seconds(children.ru_utime) + seconds(children.ru_stime)};
}

void reportCpu(benchmark::State& state, const cpuSplit& start) {
  if (state.iterations() == 0) return;
  const cpuSplit end = cpuNow();
  const auto n = static_cast<double>(state.iterations());
  state.counters["self_cpu_ms"] = (end.self - start.self) * 1000 / n;
  state.counters["child_cpu_ms"] = (end.children - start.children) * 1000 / n;
}

base::Json plain(const base::Json& value) {
  auto text = base::encodeJson(value);
  if (!text.ok()) return base::Json();
  auto parsed = base::parseJson(*text);
  return parsed.ok() ? *parsed : base::Json();
}

// The job snapshot of one waited-for run, or null when the call failed.
base::Json runThroughApplication(const base::Json& args) {
  auto outcome = app->Execute(base::background(), "run_diagnostics", args);
  if (outcome.error || !outcome.value || !outcome.value->Success) return base::Json();
  return plain(outcome.value->Data.value_or(base::Json()));
}

// The "run <command>" lines of the job log, split at spaces (none of the
// generated paths needs quoting; a quoted element is refused).
bool commandsFromLog(const std::string& log, std::vector<commandLine>& out) {
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    const auto at = line.find("] run ");
    if (at == std::string::npos) continue;
    const std::string command = line.substr(at + 6);
    if (command.find('"') != std::string::npos) return false;
    commandLine words;
    std::size_t from = 0;
    while (from <= command.size()) {
      std::size_t space = command.find(' ', from);
      if (space == std::string::npos) space = command.size();
      if (space > from) words.push_back(command.substr(from, space - from));
      from = space + 1;
    }
    if (words.empty() || words[0].empty() || words[0][0] != '/') return false;
    out.push_back(std::move(words));
  }
  return true;
}

bool runBare(const std::vector<commandLine>& commands) {
  for (const commandLine& command : commands) {
    const bench::bareOutcome run = bench::bareRun(command, workspaceRoot);
    if (!run.started || !WIFEXITED(run.status)) return false;
    benchmark::DoNotOptimize(run.out.data());
  }
  return true;
}

// One untimed run through the application: checks its outcome, keeps its
// command lines and runs them bare once more, so the cache is warm for both.
bool prepareVariant(const char* label, variant& v, std::size_t expectedCommands) {
  const base::Json snapshot = runThroughApplication(v.args);
  if (!snapshot.is_object() || snapshot.value("status", "") != "succeeded") {
    std::fprintf(stderr, "run_diagnostics_bench: %s run failed: %s\n", label, snapshot.dump().c_str());
    return false;
  }
  if (!commandsFromLog(snapshot.value("log", ""), v.commands) || v.commands.size() != expectedCommands) {
    std::fprintf(stderr, "run_diagnostics_bench: %s: expected %zu command lines in the job log, got %zu\n", label,
                 expectedCommands, v.commands.size());
    return false;
  }
  if (!runBare(v.commands)) {
    std::fprintf(stderr, "run_diagnostics_bench: %s: a bare command did not run\n", label);
    return false;
  }
  const base::Json& result = snapshot["result"];
  std::printf("%s: %zu commands (first: %s %s ...), summary %s, run's own duration_ms %s\n", label, v.commands.size(),
              v.commands[0][0].c_str(), v.commands[0].size() > 1 ? v.commands[0][1].c_str() : "",
              result["summary"].dump().c_str(), result["duration_ms"].dump().c_str());
  return true;
}

// Sums of the interleaved pairs of the whole benchmarks, for the paired
// ratio printed at the end.
struct pairedTimes {
  double whole = 0;
  double bare = 0;
  int pairs = 0;
  std::vector<double> extraMS;  // whole minus bare, per pair
};
pairedTimes pairedAll;
pairedTimes pairedTargeted;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each timed whole run is paired with an untimed bare run of the same
// commands, alternately before and after it, so that the paired ratio sees
// both sides under the same load of the machine.
void wholeCall(benchmark::State& state, const variant& v, pairedTimes& paired) {
  paired = {};
  cpuSplit bareCpu;  // spent by the paired bare runs, left out of the counters
  double lastBare = 0;
  auto pairedBare = [&] {
    state.PauseTiming();
    const cpuSplit cpuStart = cpuNow();
    const auto bareStart = std::chrono::steady_clock::now();
    const bool ok = runBare(v.commands);
    lastBare = secondsSince(bareStart);
    paired.bare += lastBare;
    const cpuSplit cpuEnd = cpuNow();
    bareCpu.self += cpuEnd.self - cpuStart.self;
    bareCpu.children += cpuEnd.children - cpuStart.children;
    state.ResumeTiming();
    return ok;
  };
  const cpuSplit start = cpuNow();
  for (auto _ : state) {
    const bool bareFirst = paired.pairs % 2 == 1;
    if (bareFirst && !pairedBare()) {
      state.SkipWithError("a bare command did not run");
      break;
    }
    const auto wholeStart = std::chrono::steady_clock::now();
    auto outcome = app->Execute(base::background(), "run_diagnostics", v.args);
    const double wholeSeconds = secondsSince(wholeStart);
    if (outcome.error || !outcome.value || !outcome.value->Success || !outcome.value->Data ||
        outcome.value->Data->value("status", "") != "succeeded") {
      state.SkipWithError("run_diagnostics failed");
      break;
    }
    benchmark::DoNotOptimize(outcome.value->Output.data());
    if (!bareFirst && !pairedBare()) {
      state.SkipWithError("a bare command did not run");
      break;
    }
    paired.whole += wholeSeconds;
    paired.extraMS.push_back((wholeSeconds - lastBare) * 1000);
    ++paired.pairs;
  }
  if (state.iterations() > 0) {
    const cpuSplit end = cpuNow();
    const auto n = static_cast<double>(state.iterations());
    state.counters["self_cpu_ms"] = (end.self - start.self - bareCpu.self) * 1000 / n;
    state.counters["child_cpu_ms"] = (end.children - start.children - bareCpu.children) * 1000 / n;
    state.counters["paired_bare_ms"] = paired.bare * 1000 / n;
  }
  state.counters["commands"] = static_cast<double>(v.commands.size());
}

void bareCommands(benchmark::State& state, const variant& v) {
  const cpuSplit start = cpuNow();
  for (auto _ : state) {
    if (!runBare(v.commands)) {
      state.SkipWithError("a bare command did not run");
      break;
    }
  }
  reportCpu(state, start);
  state.counters["commands"] = static_cast<double>(v.commands.size());
}

void BM_WholeAll(benchmark::State& state) { wholeCall(state, allChecks, pairedAll); }
void BM_BareAll(benchmark::State& state) { bareCommands(state, allChecks); }
void BM_WholeTargeted(benchmark::State& state) { wholeCall(state, targetedFiles, pairedTargeted); }
void BM_BareTargeted(benchmark::State& state) { bareCommands(state, targetedFiles); }

bool setUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "devtools-rundiag-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  benchRoot = std::filesystem::canonical(pattern).string();
  workspaceRoot = benchRoot + "/ws";
  const std::string dataDir = benchRoot + "/data";
  const std::string goCache = benchRoot + "/gocache";
  std::error_code ec;
  for (const std::string& dir : {workspaceRoot, dataDir, goCache}) {
    if (!std::filesystem::create_directory(dir, ec)) return false;
  }
  // Offline, and a cache of its own that this run alone warms.
  ::setenv("GOPROXY", "off", 1);
  ::setenv("GOFLAGS", "-mod=mod", 1);
  ::setenv("GOCACHE", goCache.c_str(), 1);

  std::vector<std::string> toFormat;
  if (!bench::writeGoBenchModule(workspaceRoot, toFormat)) return false;
  auto gofmt = devtools::lookPath("gofmt");
  if (!gofmt.ok()) {
    std::fprintf(stderr, "run_diagnostics_bench: gofmt is not on the search path\n");
    return false;
  }
  commandLine format = {*gofmt, "-w"};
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

  app = devtools::developerToolsApplication::newDeveloperToolsApplication();
  const base::Json config = {{"data_dir", dataDir}, {"auto_install_dependencies", false}};
  if (base::Error err = app->OnLoad(base::background(), config)) {
    std::fprintf(stderr, "run_diagnostics_bench: load: %s\n", err.text().c_str());
    return false;
  }
  auto opened = app->Execute(base::background(), "open_workspace", base::Json::object({{"root", workspaceRoot}}));
  if (opened.error || !opened.value || !opened.value->Success) {
    std::fprintf(stderr, "run_diagnostics_bench: open_workspace failed\n");
    return false;
  }

  allChecks.args = {{"background", false}, {"checks", {"all"}}};
  // Two files of every third package: three unformatted ones, one package
  // with a failing test.
  base::Json targets = base::Json::array();
  for (int p = 0; p < bench::goModulePackages; p += 3) {
    for (const char* file : {"/file0.go", "/file5.go"}) targets.push_back(bench::goPackageName(p) + file);
  }
  targetedFiles.args = {{"background", false}, {"targets", targets}};
  return prepareVariant("all checks, no targets", allChecks, 2) &&
         prepareVariant("20 targets, default checks", targetedFiles, targets.size() + 1);
}

}  // namespace

BENCHMARK(BM_WholeAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_BareAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_WholeTargeted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_BareTargeted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bool ready = setUp();
  int status = 0;
  if (ready) {
    bench::RatioReporter reporter(
        "whole run_diagnostics call / bare checker commands, same command lines (target <= 1.1):",
        {{"no targets, checks [\"all\"], wall time", "BM_WholeAll", "BM_BareAll"},
         {"20 .go targets, default checks, wall time", "BM_WholeTargeted", "BM_BareTargeted"},
         {"no targets, checks [\"all\"], CPU of children", "BM_WholeAll", "BM_BareAll", "child_cpu_ms"},
         {"20 .go targets, default checks, CPU of children", "BM_WholeTargeted", "BM_BareTargeted", "child_cpu_ms"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nsame ratios from the interleaved pairs of the whole benchmarks (each whole run next to a bare run):\n");
    for (const auto& [label, paired] :
         {std::pair<const char*, const pairedTimes&>{"no targets, checks [\"all\"]", pairedAll},
          {"20 .go targets, default checks", pairedTargeted}}) {
      if (paired.pairs == 0 || paired.bare <= 0) continue;
      std::vector<double> extra = paired.extraMS;
      std::sort(extra.begin(), extra.end());
      const std::size_t n = extra.size();
      std::printf(
          "  %s, wall time: %.3f (%d pairs; extra per run: mean %.1f ms, median %.1f ms, quartiles %.1f to %.1f ms)\n",
          label, paired.whole / paired.bare, paired.pairs, (paired.whole - paired.bare) * 1000 / paired.pairs,
          extra[n / 2], extra[n / 4], extra[(3 * n) / 4]);
    }
  } else {
    std::fprintf(stderr, "run_diagnostics_bench: setting up the Go module and the application failed\n");
    status = 1;
  }
  benchmark::Shutdown();
  if (app) app->OnUnload(base::background()).ignore();
  app.reset();
  std::error_code ignored;
  if (!benchRoot.empty()) std::filesystem::remove_all(benchRoot, ignored);
  return status;
}
