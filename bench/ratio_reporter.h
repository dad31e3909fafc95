// A console reporter that also prints ratios between pairs of benchmarks of
// the same run (of their real time or of a user counter), so a benchmark can
// state its limit as "this path costs at most N times that one". Each ratio
// carries its target. When DEVTOOLS_RATIO_TABLE names a file, every figure is
// also appended to it as one tab-separated line (program, label, value,
// target, verdict); scripts/bench.sh gathers those of all benchmarks into one
// table.
#pragma once

#include <benchmark/benchmark.h>
#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// What a figure must meet; a figure without a target is only reported.
struct Target {
  enum class Kind { none, atMost, atLeast };
  Kind kind = Kind::none;
  double limit = 0;

  bool met(double value) const {
    return kind == Kind::none || (kind == Kind::atMost ? value <= limit : value >= limit);
  }
  std::string text() const {
    if (kind == Kind::none) return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %g", kind == Kind::atMost ? "<=" : ">=", limit);
    return buffer;
  }
};

inline Target atMost(double limit) { return {Target::Kind::atMost, limit}; }
inline Target atLeast(double limit) { return {Target::Kind::atLeast, limit}; }

// Appends one figure to the file DEVTOOLS_RATIO_TABLE names, if it names
// one. A figure without a value could not be measured in this run (its
// benchmarks were filtered out or failed).
inline void recordFigure(const std::string& label, std::optional<double> value, const Target& target) {
  const char* path = std::getenv("DEVTOOLS_RATIO_TABLE");
  if (path == nullptr || *path == '\0') return;
  std::string field = label;
  for (char& c : field) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  const char* verdict = !value                               ? "not run"
                        : target.kind == Target::Kind::none ? "-"
                        : target.met(*value)                ? "met"
                                                            : "missed";
  char number[64] = "-";
  if (value) std::snprintf(number, sizeof number, "%.6g", *value);
  std::FILE* file = std::fopen(path, "ae");
  if (file == nullptr) {
    std::fprintf(stderr, "%s: cannot append to %s\n", program_invocation_short_name, path);
    return;
  }
  std::fprintf(file, "%s\t%s\t%s\t%s\t%s\n", program_invocation_short_name, field.c_str(), number,
               target.text().c_str(), verdict);
  std::fclose(file);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Pair {
    std::string label;
    // A full benchmark name ("BM_X/64/real_time") or, for benchmarks run
    // once, the bare function name ("BM_X").
    std::string numerator;
    // Empty: the numerator's own figure (its time, or its counter when one
    // is named), for a benchmark that measures a ratio or an extra itself.
    std::string denominator;
    Target target = {};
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
    for (const Pair& pair : pairs_) report(pair.label, figure(pair), pair.target);
  }

 protected:
  // Prints a figure under the title and records it in the table; one that
  // was not measured is only recorded. Subclasses report figures of their
  // own through here.
  void report(const std::string& label, std::optional<double> value, const Target& target) {
    if (value) std::printf("  %s: %.2f\n", label.c_str(), *value);
    recordFigure(label, value, target);
  }

 private:
  std::optional<double> figure(const Pair& pair) const {
    const auto& table = pair.counter.empty() ? times_ : counters_;
    const std::string suffix = pair.counter.empty() ? "" : "#" + pair.counter;
    auto num = table.find(pair.numerator + suffix);
    if (num == table.end()) return std::nullopt;
    if (pair.denominator.empty()) return num->second;
    auto den = table.find(pair.denominator + suffix);
    if (den == table.end() || den->second <= 0) return std::nullopt;
    return num->second / den->second;
  }

  std::string title_;
  std::vector<Pair> pairs_;
  std::map<std::string, double> times_;
  std::map<std::string, double> counters_;  // "name#counter"
};

}  // namespace bench
