// Code search over the Go standard library sources installed with Go
// (`go env GOROOT`/src, some 120 MB in 8,000 files), each engine against
// ripgrep run bare (posix_spawn, output read into memory, nothing parsed)
// in the same run:
//  - the built-in scan (searchWithGo) against `rg -j1` with the ripgrep
//    path's arguments and globs that leave out what the scan leaves out
//    (its ignored directory names at any depth: rg's own globs leave them
//    out only at the top, and the tree has cmd/vendor), so that both read
//    the same files (limit: 1.5 times);
//  - the ripgrep path (searchWithRipgrep: the command runner, then the JSON
//    events read) against rg with exactly the arguments it is given
//    (limit: 1.2 times).
// Two searches: a regular expression with a literal start and a literal,
// each with a limit no search reaches. Every side runs once untimed first,
// so all read the tree from the page cache, and the setup prints how many
// matches each side finds. Since the machine's load drifts between
// benchmarks, two more run each pair in turn within every iteration and
// report the ratio of those pairs as a counter. The CPU time of each side (own
// threads and children) is reported as a counter too, since the built-in
// scan spreads over the machine's cores and rg -j1 does not.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/context.h"
#include "devtools/core/child_process.h"
#include "devtools/search/code_search.h"
#include "devtools/search/ripgrep_search.h"
#include "ratio_reporter.h"
#include "support/bare_spawn.h"
#include "support/whole_call_pairs.h"

namespace {

constexpr int64_t unreachedLimit = 10'000'000;

struct searchCase {
  const char* label;
  devtools::codeSearchQuery query;
  std::vector<std::string> bareArgs;         // rg and the ripgrep path's arguments
  std::vector<std::string> bareOneThreadArgs;  // the same with -j1, over the scan's files
};

// The directory names the built-in scan never enters, at any depth.
const char* const scanIgnoredDirectories[] = {".git",  ".hg",          ".svn",   ".idea", ".vscode", ".cache",
                                              ".next", ".turbo",       ".venv",  "venv",  "node_modules",
                                              "vendor", "dist",        "build",  "target", "coverage",
                                              "__pycache__"};

std::string rgPath;
devtools::workspaceState corpus;
std::vector<searchCase> cases;

// One run of a side; false when it failed.
using sideRun = bool (*)(const searchCase&);

bool builtInScan(const searchCase& c) { return devtools::searchWithGo(base::background(), corpus, c.query).ok(); }
bool ripgrepPath(const searchCase& c) {
  return devtools::searchWithRipgrep(base::background(), rgPath, corpus, c.query).ok();
}
bool bareRipgrepOneThread(const searchCase& c) { return bench::bareRun(c.bareOneThreadArgs, corpus.Root).started; }
bool bareRipgrep(const searchCase& c) { return bench::bareRun(c.bareArgs, corpus.Root).started; }

// Times one side; its CPU time (own threads and reaped children) is a counter.
void timedRuns(benchmark::State& state, sideRun run) {
  const searchCase& c = cases[static_cast<std::size_t>(state.range(0))];
  const bench::cpuSplit before = bench::cpuNow();
  for (auto _ : state) {
    if (!run(c)) {
      state.SkipWithError("a search failed");
      break;
    }
  }
  const bench::cpuSplit after = bench::cpuNow();
  const double ms = (after.self - before.self + after.children - before.children) * 1000.0;
  state.counters["cpu_ms"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

// Both sides timed in turn within each iteration, the order swapped every
// time, so that load from elsewhere on the machine falls on both alike; the
// ratio of their sums is a counter.
void pairedRuns(benchmark::State& state, sideRun engine, sideRun bare) {
  const searchCase& c = cases[static_cast<std::size_t>(state.range(0))];
  double seconds[2] = {0, 0};  // engine, bare
  bool engineFirst = true;
  for (auto _ : state) {
    for (const bool runEngine : {engineFirst, !engineFirst}) {
      const auto start = std::chrono::steady_clock::now();
      if (!(runEngine ? engine : bare)(c)) {
        state.SkipWithError("a search failed");
        return;
      }
      seconds[runEngine ? 0 : 1] += bench::secondsSince(start);
    }
    engineFirst = !engineFirst;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = seconds[0] * 1000.0 / runs;
  state.counters["bare_ms"] = seconds[1] * 1000.0 / runs;
  state.counters["ratio"] = seconds[1] > 0 ? seconds[0] / seconds[1] : 0;
}

void BM_BuiltInScan(benchmark::State& state) { timedRuns(state, builtInScan); }
void BM_BareRipgrepOneThread(benchmark::State& state) { timedRuns(state, bareRipgrepOneThread); }
void BM_RipgrepPath(benchmark::State& state) { timedRuns(state, ripgrepPath); }
void BM_BareRipgrep(benchmark::State& state) { timedRuns(state, bareRipgrep); }
void BM_PairedBuiltInScan(benchmark::State& state) { pairedRuns(state, builtInScan, bareRipgrepOneThread); }
void BM_PairedRipgrepPath(benchmark::State& state) { pairedRuns(state, ripgrepPath, bareRipgrep); }

// Submatches in rg's JSON output: each is one "start" key.
std::size_t bareMatches(const std::string& output) {
  std::size_t count = 0;
  for (std::size_t at = output.find("\"start\":"); at != std::string::npos; at = output.find("\"start\":", at + 1)) {
    ++count;
  }
  return count;
}

bool addCase(const char* label, const std::string& query, const std::string& mode) {
  searchCase c{label, {.query = query, .mode = mode, .language = "", .targets = {corpus.Root}, .limit = unreachedLimit},
               {}, {}};
  auto args = devtools::ripgrepArguments(corpus, c.query);
  if (!args.ok()) return false;
  c.bareArgs = {rgPath};
  c.bareArgs.insert(c.bareArgs.end(), args->begin(), args->end());
  c.bareOneThreadArgs = {rgPath, "-j1"};
  for (const char* name : scanIgnoredDirectories) {
    c.bareOneThreadArgs.insert(c.bareOneThreadArgs.end(), {"--glob", "!**/" + std::string(name) + "/**"});
  }
  c.bareOneThreadArgs.insert(c.bareOneThreadArgs.end(), args->begin(), args->end());

  auto scanned = devtools::searchWithGo(base::background(), corpus, c.query);
  auto ripgrep = devtools::searchWithRipgrep(base::background(), rgPath, corpus, c.query);
  const bench::bareOutcome bare = bench::bareRun(c.bareArgs, corpus.Root);
  const bench::bareOutcome bareOne = bench::bareRun(c.bareOneThreadArgs, corpus.Root);
  if (!scanned.ok() || !ripgrep.ok() || !bare.started || !bareOne.started) {
    std::fprintf(stderr, "code_search_bench: %s: a search failed: %s %s\n", label, scanned.error().text().c_str(),
                 ripgrep.error().text().c_str());
    return false;
  }
  std::printf("%s (%s, mode %s): built-in scan %zu matches, ripgrep path %zu, bare rg %zu, bare rg -j1 %zu\n", label,
              query.c_str(), mode.c_str(), scanned->size(), ripgrep->size(), bareMatches(bare.out),
              bareMatches(bareOne.out));
  cases.push_back(std::move(c));
  return true;
}

bool setUp() {
  auto rg = devtools::lookPath("rg");
  auto go = devtools::lookPath("go");
  if (!rg.ok() || !go.ok()) {
    std::fprintf(stderr, "code_search_bench: rg and go must be on the search path\n");
    return false;
  }
  rgPath = *rg;
  const bench::bareOutcome goroot = bench::bareRun({*go, "env", "GOROOT"}, "/");
  std::string root = goroot.out.substr(0, goroot.out.find('\n'));
  std::error_code error;
  root = std::filesystem::canonical(root + "/src", error).string();
  if (error || root.empty()) {
    std::fprintf(stderr, "code_search_bench: no Go sources under %s\n", goroot.out.c_str());
    return false;
  }
  corpus.Root = root;
  std::printf("corpus: %s\n", root.c_str());
  return addCase("regex", R"(errors\.New\("[^"]*"\))", "text") && addCase("literal", "sync.Mutex", "literal");
}

}  // namespace

BENCHMARK(BM_BuiltInScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_BareRipgrepOneThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RipgrepPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_BareRipgrep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_PairedBuiltInScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);
BENCHMARK(BM_PairedRipgrepPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);

// A benchmark's full name for the ratio table.
std::string runName(const char* function, std::size_t c, const char* minTime = "3.000") {
  return std::string(function) + "/" + std::to_string(c) + "/min_time:" + minTime + "/real_time";
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) return 1;
  std::vector<bench::RatioReporter::Pair> pairs;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::string label = cases[c].label;
    pairs.push_back({label + ", built-in scan / bare rg -j1", runName("BM_BuiltInScan", c),
                     runName("BM_BareRipgrepOneThread", c), bench::atMost(1.5)});
    pairs.push_back({label + ", ripgrep path / bare rg", runName("BM_RipgrepPath", c), runName("BM_BareRipgrep", c),
                     bench::atMost(1.2)});
    pairs.push_back({label + ", built-in scan / bare rg -j1, CPU", runName("BM_BuiltInScan", c),
                     runName("BM_BareRipgrepOneThread", c), {}, "cpu_ms"});
  }
  // The paired benchmarks' own ratio counters.
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::string label = cases[c].label;
    pairs.push_back({label + ", built-in scan / bare rg -j1, the two in turn",
                     runName("BM_PairedBuiltInScan", c, "6.000"), "", bench::atMost(1.5), "ratio"});
    pairs.push_back({label + ", ripgrep path / bare rg, the two in turn", runName("BM_PairedRipgrepPath", c, "6.000"),
                     "", bench::atMost(1.2), "ratio"});
  }
  bench::RatioReporter reporter(
      "code search, wall time (built-in scan / rg -j1 <= 1.5; ripgrep path / bare rg <= 1.2; the two sides "
      "timed in turn say the same with less noise):",
      std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
