// A whole tool call through a loaded application, waited for, against the
// bare cost of the commands its job ran: the same command lines, taken from
// the job log of an untimed run, started one after another with posix_spawn
// and their output read into memory, nothing parsed. The workspace is a
// generated Go module under a temporary directory; Go runs offline with a
// build cache of its own there, warmed by one untimed run of each variant
// and of its bare commands, so both sides see the same cache state. Since
// the machine's load drifts between benchmarks, every timed whole run is
// paired with an untimed bare run beside it, and the ratio of those pairs
// and the median extra per run are printed as well. Everything is removed at
// the end.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "devtools/app/application.h"
#include "../ratio_reporter.h"
#include "bare_spawn.h"

namespace bench {

using commandLine = std::vector<std::string>;

// CPU seconds of this process (all threads) and of its reaped children
// (with the descendants they reaped: go's compilers and test binaries).
struct cpuSplit {
  double self = 0;
  double children = 0;
};

inline cpuSplit cpuNow() {
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  rusage self{};
  rusage children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return {seconds(self.ru_utime) + seconds(self.ru_stime), seconds(children.ru_utime) + seconds(children.ru_stime)};
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One element of a logged command line as the runner quoted it (Go's %q,
// for an element holding a space, tab, line feed or double quote), from
// `at` to its end; false for an escape this reader does not know.
inline bool readQuotedWord(const std::string& command, std::size_t& at, std::string& word) {
  static const std::string escapes = "abfnrtv\\\"";
  static const std::string meanings = "\a\b\f\n\r\t\v\\\"";
  for (++at; at < command.size(); ++at) {
    const char c = command[at];
    if (c == '"') {
      ++at;
      return at == command.size() || command[at] == ' ';
    }
    if (c != '\\') {
      word.push_back(c);
      continue;
    }
    if (++at == command.size()) return false;
    const std::size_t escape = escapes.find(command[at]);
    if (escape == std::string::npos) return false;
    word.push_back(meanings[escape]);
  }
  return false;
}

// The "run <command>" lines of a job log, split into their elements.
inline bool commandsFromLog(const std::string& log, std::vector<commandLine>& out) {
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    const auto at = line.find("] run ");
    if (at == std::string::npos) continue;
    const std::string command = line.substr(at + 6);
    commandLine words;
    std::size_t from = 0;
    while (from < command.size()) {
      if (command[from] == ' ') {
        ++from;
        continue;
      }
      std::string word;
      if (command[from] == '"') {
        if (!readQuotedWord(command, from, word)) return false;
      } else {
        const std::size_t space = std::min(command.find(' ', from), command.size());
        word = command.substr(from, space - from);
        from = space;
      }
      words.push_back(std::move(word));
    }
    if (words.empty() || words[0].empty() || words[0][0] != '/') return false;
    out.push_back(std::move(words));
  }
  return true;
}

// The text under `key` of an object, "" when there is none. (json's value()
// with a default trips g++'s null-dereference warning once inlined here.)
inline std::string textField(const base::Json& object, const char* key) {
  if (!object.is_object()) return "";
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return "";
  return found->get_ref<const std::string&>();
}

// One set of arguments for the tool and the command lines its job ran.
struct wholeCallVariant {
  base::Json args;
  std::vector<commandLine> commands;  // as the job log showed them
};

// Sums of the interleaved pairs of a whole benchmark, for the paired ratio
// printed at the end.
struct pairedTimes {
  double whole = 0;
  double bare = 0;
  int pairs = 0;
  std::vector<double> extraMS;  // whole minus bare, per pair
};

// A paired ratio to print at the end, with its target.
struct pairedRatio {
  const char* label;
  const pairedTimes* times;
  Target target;
};

class wholeCallBench {
 public:
  // `program` names the benchmark in messages, `tool` is the call timed,
  // and the temporary directory's name starts with `tempPrefix`.
  wholeCallBench(std::string program, std::string tool, std::string tempPrefix)
      : program_(std::move(program)), tool_(std::move(tool)), tempPrefix_(std::move(tempPrefix)) {}

  // The workspace directory the module goes into.
  const std::string& workspace() const { return workspaceRoot_; }

  // The temporary directory with the workspace, the application's data and
  // Go's build cache; Go is set up to run offline with that cache.
  bool makeDirectories() {
    std::string pattern = (std::filesystem::temp_directory_path() / (tempPrefix_ + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    benchRoot_ = std::filesystem::canonical(pattern).string();
    workspaceRoot_ = benchRoot_ + "/ws";
    dataDir_ = benchRoot_ + "/data";
    const std::string goCache = benchRoot_ + "/gocache";
    std::error_code ec;
    for (const std::string& dir : {workspaceRoot_, dataDir_, goCache}) {
      if (!std::filesystem::create_directory(dir, ec)) return false;
    }
    // Offline, and a cache of its own that this run alone warms.
    ::setenv("GOPROXY", "off", 1);
    ::setenv("GOFLAGS", "-mod=mod", 1);
    ::setenv("GOCACHE", goCache.c_str(), 1);
    return true;
  }

  // Loads the application and opens the workspace. No automatic installs,
  // and no post-edit checks: there is no host to register their hooks with,
  // and no edit among the calls timed.
  bool loadApplication() {
    app_ = devtools::developerToolsApplication::newDeveloperToolsApplication();
    const base::Json config = {
        {"data_dir", dataDir_}, {"auto_install_dependencies", false}, {"auto_checks", false}};
    if (base::Error err = app_->OnLoad(base::background(), config)) {
      std::fprintf(stderr, "%s: load: %s\n", program_.c_str(), err.text().c_str());
      return false;
    }
    auto opened = app_->Execute(base::background(), "open_workspace", base::Json::object({{"root", workspaceRoot_}}));
    if (opened.error || !opened.value || !opened.value->Success) {
      const std::string why = opened.error ? opened.error.text() : opened.value ? opened.value->Error : "";
      std::fprintf(stderr, "%s: open_workspace failed: %s\n", program_.c_str(), why.c_str());
      return false;
    }
    return true;
  }

  bool runBare(const std::vector<commandLine>& commands) const {
    for (const commandLine& command : commands) {
      const bareOutcome run = bareRun(command, workspaceRoot_);
      if (!run.started || !WIFEXITED(run.status)) return false;
      benchmark::DoNotOptimize(run.out.data());
    }
    return true;
  }

  // One untimed run through the application: checks its outcome, keeps its
  // command lines and runs them bare once more, so the cache is warm for
  // both. `describe` tells what the tool's result says, for the line
  // printed about the variant.
  bool prepare(const char* label, wholeCallVariant& v, std::size_t expectedCommands,
               const std::function<std::string(const base::Json& result)>& describe) {
    const base::Json snapshot = runThroughApplication(v.args);
    if (!snapshot.is_object() || textField(snapshot, "status") != "succeeded") {
      std::fprintf(stderr, "%s: %s run failed: %s\n", program_.c_str(), label, snapshot.dump().c_str());
      return false;
    }
    if (!commandsFromLog(textField(snapshot, "log"), v.commands) || v.commands.size() != expectedCommands) {
      std::fprintf(stderr, "%s: %s: expected %zu command lines in the job log, got %zu\n", program_.c_str(), label,
                   expectedCommands, v.commands.size());
      return false;
    }
    if (!runBare(v.commands)) {
      std::fprintf(stderr, "%s: %s: a bare command did not run\n", program_.c_str(), label);
      return false;
    }
    std::printf("%s: %zu commands (first: %s %s ...), %s\n", label, v.commands.size(), v.commands[0][0].c_str(),
                v.commands[0].size() > 1 ? v.commands[0][1].c_str() : "", describe(snapshot["result"]).c_str());
    return true;
  }

  // Each timed whole run is paired with an untimed bare run of the same
  // commands, alternately before and after it, so that the paired ratio
  // sees both sides under the same load of the machine.
  void wholeCall(benchmark::State& state, const wholeCallVariant& v, pairedTimes& paired) const {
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
    const std::string failed = tool_ + " failed";
    const cpuSplit start = cpuNow();
    for (auto _ : state) {
      const bool bareFirst = paired.pairs % 2 == 1;
      if (bareFirst && !pairedBare()) {
        state.SkipWithError("a bare command did not run");
        break;
      }
      const auto wholeStart = std::chrono::steady_clock::now();
      auto outcome = app_->Execute(base::background(), tool_, v.args);
      const double wholeSeconds = secondsSince(wholeStart);
      if (outcome.error || !outcome.value || !outcome.value->Success || !outcome.value->Data ||
          textField(*outcome.value->Data, "status") != "succeeded") {
        state.SkipWithError(failed.c_str());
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

  void bareCommands(benchmark::State& state, const wholeCallVariant& v) const {
    const cpuSplit start = cpuNow();
    for (auto _ : state) {
      if (!runBare(v.commands)) {
        state.SkipWithError("a bare command did not run");
        break;
      }
    }
    if (state.iterations() > 0) {
      const cpuSplit end = cpuNow();
      const auto n = static_cast<double>(state.iterations());
      state.counters["self_cpu_ms"] = (end.self - start.self) * 1000 / n;
      state.counters["child_cpu_ms"] = (end.children - start.children) * 1000 / n;
    }
    state.counters["commands"] = static_cast<double>(v.commands.size());
  }

  // The benchmark program: `setUp` first (after the options are read),
  // then the benchmarks with the ratios of `ratios` and, from the
  // interleaved pairs, those of `paired`; unloads and removes everything.
  int run(int argc, char** argv, const std::function<bool()>& setUp, const std::string& title,
          std::vector<RatioReporter::Pair> ratios, const std::vector<pairedRatio>& paired) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const bool ready = setUp();
    int status = 0;
    if (ready) {
      RatioReporter reporter(title, std::move(ratios));
      benchmark::RunSpecifiedBenchmarks(&reporter);
      std::printf(
          "\nsame ratios from the interleaved pairs of the whole benchmarks (each whole run next to a bare run):\n");
      for (const pairedRatio& ratio : paired) printPaired(ratio);
    } else {
      std::fprintf(stderr, "%s: setting up the Go module and the application failed\n", program_.c_str());
      status = 1;
    }
    benchmark::Shutdown();
    close();
    return status;
  }

  // Unloads the application and removes the temporary directory; `run`
  // does it for its own bench, a program with more benches calls it for
  // the others.
  void close() {
    if (app_) app_->OnUnload(base::background()).ignore();
    app_.reset();
    std::error_code ignored;
    if (!benchRoot_.empty()) std::filesystem::remove_all(benchRoot_, ignored);
    benchRoot_.clear();
  }

 private:
  // The job snapshot of one waited-for run, or null when the call failed.
  base::Json runThroughApplication(const base::Json& args) const {
    auto outcome = app_->Execute(base::background(), tool_, args);
    if (outcome.error || !outcome.value || !outcome.value->Success) return base::Json();
    // Through text and back: the snapshot as a client reads it, every number
    // a double.
    auto text = base::encodeJson(outcome.value->Data.value_or(base::Json()));
    if (!text.ok()) return base::Json();
    auto parsed = base::parseJson(*text);
    return parsed.ok() ? *parsed : base::Json();
  }

  static void printPaired(const pairedRatio& ratio) {
    const std::string label = std::string(ratio.label) + ", wall time, each next to a bare run";
    const pairedTimes& paired = *ratio.times;
    if (paired.pairs == 0 || paired.bare <= 0) {
      recordFigure(label, std::nullopt, ratio.target);
      return;
    }
    recordFigure(label, paired.whole / paired.bare, ratio.target);
    std::vector<double> extra = paired.extraMS;
    std::sort(extra.begin(), extra.end());
    const std::size_t n = extra.size();
    std::printf(
        "  %s, wall time: %.3f (%d pairs; extra per run: mean %.1f ms, median %.1f ms, quartiles %.1f to %.1f ms)\n",
        ratio.label, paired.whole / paired.bare, paired.pairs, (paired.whole - paired.bare) * 1000 / paired.pairs,
        extra[n / 2], extra[n / 4], extra[(3 * n) / 4]);
  }

  std::string program_;
  std::string tool_;
  std::string tempPrefix_;
  std::string benchRoot_;
  std::string workspaceRoot_;
  std::string dataDir_;
  std::shared_ptr<devtools::developerToolsApplication> app_;
};

}  // namespace bench
