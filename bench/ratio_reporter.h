// A console reporter that also prints ratios between pairs of benchmarks of
// the same run (of their real time or of a user counter), so a benchmark can
// state its limit as "this path costs at most N times that one".
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Pair {
    std::string label;
    // A full benchmark name ("BM_X/64/real_time") or, for benchmarks run
    // once, the bare function name ("BM_X").
    std::string numerator;
    std::string denominator;
    // Compare this user counter of the two runs instead of their real time.
    std::string counter = {};
  };

  RatioReporter(std::string title, std::vector<Pair> pairs) : title_(std::move(title)), pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        for (const std::string& name : {run.benchmark_name(), run.run_name.function_name}) {
          times_[name] = run.GetAdjustedRealTime();
          for (const auto& [counter, value] : run.counters) counters_[name + "#" + counter] = value.value;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%s\n", title_.c_str());
    for (const Pair& pair : pairs_) {
      const auto& table = pair.counter.empty() ? times_ : counters_;
      const std::string suffix = pair.counter.empty() ? "" : "#" + pair.counter;
      auto num = table.find(pair.numerator + suffix);
      auto den = table.find(pair.denominator + suffix);
      if (num == table.end() || den == table.end() || den->second <= 0) continue;
      std::printf("  %s: %.2f\n", pair.label.c_str(), num->second / den->second);
    }
  }

 private:
  std::string title_;
  std::vector<Pair> pairs_;
  std::map<std::string, double> times_;
  std::map<std::string, double> counters_;  // "name#counter"
};

}  // namespace bench
