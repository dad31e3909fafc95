// The run result record, its summary, and the merge of a run's findings.
#include <algorithm>
#include <unordered_set>

#include "devtools/diagnostics/checker_overlaps.h"
#include "devtools/diagnostics/diagnostic_run.h"

namespace devtools {

const std::vector<std::string>& defaultDiagnosticChecks() {
  static const std::vector<std::string> checks = {"format", "syntax", "type", "lint"};
  return checks;
}

const base::Error& truncatedCheckerOutput() {
  static const base::Error sentinel =
      base::Error::make("checker output was truncated, so its findings are incomplete");
  return sentinel;
}

bool checkerIncomplete(const base::Error& err) {
  return err.is(base::ErrorKind::canceled) || err.is(base::ErrorKind::deadlineExceeded) ||
         err.is(truncatedCheckerOutput());
}

bool checkRequested(const std::vector<std::string>& checks, std::string_view check) {
  return std::any_of(checks.begin(), checks.end(),
                     [&](const std::string& word) { return word == check || word == "all"; });
}

void writeJson(base::JsonWriter& w, const diagnosticRunResult& result) {
  w.beginObject();
  w.key("schema_version");
  w.string(result.SchemaVersion);
  w.key("workspace_id");
  w.string(result.WorkspaceID);
  w.key("workspace_generation");
  w.number(static_cast<double>(result.WorkspaceGeneration));
  w.key("status");
  w.string(result.Status);
  w.key("summary");
  w.beginObject();
  for (const auto& [name, count] : result.Summary) {
    w.key(name);
    w.number(static_cast<double>(count));
  }
  w.endObject();
  w.key("diagnostics");
  writeJson(w, result.Diagnostics);
  w.key("new_count");
  w.number(static_cast<double>(result.NewCount));
  w.key("resolved_count");
  w.number(static_cast<double>(result.ResolvedCount));
  w.key("duration_ms");
  w.number(static_cast<double>(result.DurationMS));
  if (!result.Targets.empty()) {
    w.key("targets");
    w.stringList(result.Targets);
  }
  w.key("checks");
  w.stringList(result.Checks);
  w.endObject();
}

std::map<std::string, int64_t> summarizeDiagnostics(const std::vector<diagnostic>& diagnostics) {
  std::map<std::string, int64_t> summary = {{"errors", 0}, {"warnings", 0}, {"info", 0}, {"total", 0}};
  for (const diagnostic& d : diagnostics) {
    if (d.Severity == "error") {
      ++summary["errors"];
    } else if (d.Severity == "warning") {
      ++summary["warnings"];
    } else {
      ++summary["info"];
    }
  }
  summary["total"] = static_cast<int64_t>(diagnostics.size());
  return summary;
}

std::vector<diagnostic> dedupeAndSortDiagnostics(std::vector<diagnostic> diagnostics) {
  diagnostics = withoutOverlappingReports(std::move(diagnostics));  // go test's vet findings belong to go vet
  std::vector<diagnostic> kept;
  kept.reserve(diagnostics.size());
  std::unordered_set<std::string> seen;
  for (diagnostic& d : diagnostics) {
    if (seen.insert(d.Fingerprint).second) kept.push_back(std::move(d));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const diagnostic& a, const diagnostic& b) {
    if (a.Path != b.Path) return a.Path < b.Path;
    if (a.Range.Start.Line != b.Range.Start.Line) return a.Range.Start.Line < b.Range.Start.Line;
    return a.Message < b.Message;
  });
  return kept;
}

}  // namespace devtools
