// The diagnostics history with 10,000 findings: recording them in one
// replacement on a fresh workspace, and recording them again with 1,000
// changed (1,000 new, 1,000 resolved, 9,000 refreshed), each against the
// floor of inserting the same 10,000 rows with one bare prepared INSERT in
// one transaction on a fresh database file of the same schema (limit: 2
// times). Every iteration gets its own data directory under a temporary
// directory that is removed at the end; setting up and removing it is not
// timed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/time.h"
#include "devtools/core/sqlite.h"
#include "devtools/core/store.h"
#include "devtools/diagnostics/diagnostic.h"
#include "devtools/diagnostics/diagnostic_history.h"
#include "ratio_reporter.h"

namespace {

constexpr int findingCount = 10000;
constexpr int changedCount = 1000;

std::string benchRoot;
const std::string workspaceID = base::stableID({"/work/bench-project"});
std::vector<devtools::diagnostic> original;
std::vector<devtools::diagnostic> changed;
// A run of both checkers over the one component at the workspace root.
const devtools::diagnosticRunScope wholeRun = {{}, {{"", {"go-vet", "eslint"}, {}}}};

devtools::diagnostic finding(int i, const std::string& message) {
  devtools::diagnostic d;
  d.Source = i % 3 == 0 ? "go-vet" : "eslint";
  d.Severity = i % 5 == 0 ? "warning" : "error";
  d.Code = "rule-" + std::to_string(i % 40);
  d.Message = message;
  d.Path = "pkg" + std::to_string(i / 100) + "/file" + std::to_string(i % 100) + ".go";
  d.AbsolutePath = "/work/bench-project/" + d.Path;
  d.Range = {{i % 500 + 1, i % 80 + 1}, {i % 500 + 1, i % 80 + 2}};
  d.Fingerprint = base::stableID({workspaceID, d.Source, d.Code, d.Path, d.Message});
  d.ID = d.Fingerprint;
  return d;
}

void makeFindings() {
  for (int i = 0; i < findingCount; ++i) {
    original.push_back(finding(i, "value " + std::to_string(i) + " is assigned but never used in this function"));
    changed.push_back(i < changedCount ? finding(i, "value " + std::to_string(i) + " shadows an outer declaration")
                                       : original.back());
  }
}

// A store on a data directory of its own; the directory goes with it.
struct freshStore {
  std::string dir;
  std::shared_ptr<devtools::developerStore> store;

  bool open() {
    std::string pattern = benchRoot + "/store-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    dir = pattern;
    auto opened = devtools::openDeveloperStore(dir);
    if (!opened.ok()) return false;
    store = *opened;
    return true;
  }

  ~freshStore() {
    if (store) store->close().ignore();
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

void BM_RecordFreshWorkspace(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<freshStore>();
    if (!fresh->open()) {
      state.SkipWithError("cannot open a store");
      break;
    }
    state.ResumeTiming();
    auto result = replaceDiagnostics(*fresh->store, workspaceID, original, wholeRun);
    state.PauseTiming();
    if (!result.ok() || result->NewCount != findingCount || result->ResolvedCount != 0) {
      state.SkipWithError("unexpected replacement result");
      break;
    }
    fresh.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = findingCount;
}

void BM_RecordAgainWithChanges(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<freshStore>();
    if (!fresh->open() || !replaceDiagnostics(*fresh->store, workspaceID, original, wholeRun).ok()) {
      state.SkipWithError("cannot prepare the first run");
      break;
    }
    state.ResumeTiming();
    auto result = replaceDiagnostics(*fresh->store, workspaceID, changed, wholeRun);
    state.PauseTiming();
    if (!result.ok() || result->NewCount != changedCount || result->ResolvedCount != changedCount) {
      state.SkipWithError("unexpected replacement result");
      break;
    }
    fresh.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = findingCount;
}

// The floor: the same rows through one bare prepared INSERT in one
// transaction, with the time formatted once.
base::Error bareInsert(devtools::sqlite::Database& db) {
  const std::string now = base::formatDatabaseTime(base::Time::now());
  auto tx = devtools::sqlite::Transaction::begin(db);
  if (!tx.ok()) return tx.error();
  auto stmt = devtools::sqlite::Statement::prepare(
      db,
      "INSERT INTO \"diagnostic_records\" (\"id\", \"workspace_id\", \"source\", \"severity\", \"code\", "
      "\"message\", \"path\", \"line\", \"column\", \"fingerprint\", \"first_seen_at\", \"last_seen_at\", "
      "\"resolved_at\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)");
  if (!stmt.ok()) return stmt.error();
  for (const devtools::diagnostic& d : original) {
    stmt->reset();
    stmt->bindText(1, d.ID)
        .bindText(2, workspaceID)
        .bindText(3, d.Source)
        .bindText(4, d.Severity)
        .bindText(5, d.Code)
        .bindText(6, d.Message)
        .bindText(7, d.Path)
        .bindInt(8, d.Range.Start.Line)
        .bindInt(9, d.Range.Start.Column)
        .bindText(10, d.Fingerprint)
        .bindText(11, now)
        .bindText(12, now);
    if (base::Error err = stmt->run()) return err;
  }
  return tx->commit();
}

void BM_BarePreparedInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<freshStore>();
    if (!fresh->open()) {
      state.SkipWithError("cannot open a store");
      break;
    }
    state.ResumeTiming();
    base::Error err = fresh->store->withConnection(bareInsert);
    state.PauseTiming();
    if (err) {
      state.SkipWithError(err.text().c_str());
      break;
    }
    fresh.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = findingCount;
}

}  // namespace

BENCHMARK(BM_RecordFreshWorkspace)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RecordAgainWithChanges)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BarePreparedInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string pattern = (std::filesystem::temp_directory_path() / "devtools-history-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "diagnostic_history_bench: cannot create a temporary directory\n");
    return 1;
  }
  benchRoot = pattern;
  makeFindings();
  bench::RatioReporter reporter(
      "replaceDiagnostics / bare prepared INSERT of the same 10,000 rows in one transaction (target <= 2):",
      {{"record 10,000 findings on a fresh workspace, wall time", "BM_RecordFreshWorkspace", "BM_BarePreparedInsert",
        bench::atMost(2)},
       {"record them again with 1,000 changed (1,000 new, 1,000 resolved), wall time", "BM_RecordAgainWithChanges",
        "BM_BarePreparedInsert", bench::atMost(2)}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(benchRoot, ignored);
  return 0;
}
