// The findings of finished diagnostics runs and quality scans as the host
// reads them from job snapshots, which of them are new, and the verdicts of
// --fail-on.
#include "host/findings_report.h"

#include <fmt/format.h>

#include <utility>

#include "base/paths.h"
#include "base/time.h"

namespace host {

const base::Json& jsonMember(const base::Json& object, std::string_view key) {
  static const base::Json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it != object.end() ? *it : none;
}

std::string jsonText(const base::Json& object, std::string_view key) {
  const base::Json& value = jsonMember(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

int64_t jsonInteger(const base::Json& object, std::string_view key) {
  const base::Json& value = jsonMember(object, key);
  if (!value.is_number()) return 0;
  const double d = value.get<double>();
  // Out-of-range numbers would not convert; no count is that large.
  return d > -9e18 && d < 9e18 ? static_cast<int64_t>(d) : 0;
}

namespace {

// The --fail-on words and the modes they name.
constexpr std::pair<std::string_view, FailOn> failOnWords[] = {
    {"new", FailOn::newFindings}, {"error", FailOn::errors}, {"any", FailOn::any}, {"gate", FailOn::gate}};

std::string_view failOnName(FailOn mode) {
  for (const auto& [word, named] : failOnWords) {
    if (named == mode) return word;
  }
  return "none";
}

bool finalStatus(std::string_view status) {
  return status == "succeeded" || status == "failed" || status == "cancelled" || status == "interrupted";
}

}  // namespace

const base::Json& FindingsReport::diagnostics() const {
  static const base::Json none = base::Json::array();
  if (!run.is_object()) return none;
  auto it = run.find("diagnostics");
  return it != run.end() && it->is_array() ? *it : none;
}

int64_t FindingsReport::summaryCount(std::string_view key) const {
  return jsonInteger(jsonMember(run, "summary"), key);
}

int64_t FindingsReport::newCount() const { return jsonInteger(run, "new_count"); }

int64_t FindingsReport::resolvedCount() const { return jsonInteger(run, "resolved_count"); }

std::vector<std::string> FindingsReport::uncheckedErrors() const {
  std::vector<std::string> errors;
  const base::Json& listed = jsonMember(run, "infrastructure_errors");
  if (!listed.is_array()) return errors;
  for (const auto& e : listed) {
    if (e.is_string()) errors.push_back(e.get<std::string>());
  }
  return errors;
}

bool FindingsReport::gateFailed() const { return kind == "quality_scan" && status != "succeeded"; }

std::optional<FindingsReport> findingsReportOf(const base::Json& snapshot) {
  if (!snapshot.is_object()) return std::nullopt;
  FindingsReport report;
  report.kind = jsonText(snapshot, "kind");
  report.status = jsonText(snapshot, "status");
  if ((report.kind != "diagnostics" && report.kind != "quality_scan") || !finalStatus(report.status)) {
    return std::nullopt;
  }
  report.jobID = jsonText(snapshot, "job_id");
  report.error = jsonText(snapshot, "error");
  report.log = jsonText(snapshot, "log");
  const base::Json& result = jsonMember(snapshot, "result");
  if (report.kind == "diagnostics") {
    if (result.is_object()) report.run = result;
  } else if (result.is_object()) {
    if (auto it = result.find("diagnostics"); it != result.end() && it->is_object()) report.run = *it;
    if (auto it = result.find("tests"); it != result.end() && it->is_object()) report.tests = *it;
  }
  return report;
}

void markNewFindings(FindingsReport& report, const base::Json& openRows) {
  report.newFingerprints.clear();
  report.newKnown = true;
  if (report.newCount() <= 0 || !openRows.is_array()) return;
  std::set<std::string> found;
  for (const auto& d : report.diagnostics()) found.insert(jsonText(d, "fingerprint"));
  // Every row a run writes gets its one time; rows it left alone (those of
  // a checker that could not run) keep the earlier time of their last run.
  std::optional<base::Time> runTime;
  std::vector<std::pair<std::string, base::Time>> firstSeenThen;
  for (const auto& row : openRows) {
    const std::string fingerprint = jsonText(row, "Fingerprint");
    if (!found.contains(fingerprint)) continue;
    const std::string last = jsonText(row, "LastSeenAt");
    base::Result<base::Time> lastSeen = base::parseRFC3339(last);
    if (!lastSeen.ok()) continue;
    if (!runTime || *lastSeen > *runTime) runTime = *lastSeen;
    if (jsonText(row, "FirstSeenAt") == last) firstSeenThen.emplace_back(fingerprint, *lastSeen);
  }
  for (const auto& [fingerprint, firstSeen] : firstSeenThen) {
    if (firstSeen == runTime) report.newFingerprints.insert(fingerprint);
  }
}

std::optional<FailOn> parseFailOn(std::string_view text) {
  for (const auto& [word, mode] : failOnWords) {
    if (word == text) return mode;
  }
  return std::nullopt;
}

std::string failOnVerdict(FailOn mode, const std::vector<FindingsReport>& reports) {
  if (mode == FailOn::none) return {};
  int64_t judged = 0;
  int64_t fresh = 0;
  int64_t errors = 0;
  int64_t total = 0;
  int64_t gatesFailed = 0;
  for (const auto& r : reports) {
    if (mode == FailOn::gate) {
      if (r.kind != "quality_scan") continue;
      judged++;
      gatesFailed += r.gateFailed() ? 1 : 0;
      continue;
    }
    if (!r.run.is_object()) continue;
    judged++;
    fresh += r.newCount();
    errors += r.summaryCount("errors");
    total += r.summaryCount("total");
  }
  if (judged == 0) {
    return mode == FailOn::gate ? "--fail-on gate: no finished quality scan to judge (follow it with --follow or "
                                  "\"background\": false)"
                                : "--fail-on: no finished diagnostics run or quality scan to judge (follow it "
                                  "with --follow or \"background\": false)";
  }
  switch (mode) {
    case FailOn::newFindings:
      return fresh > 0 ? fmt::format("--fail-on new: {} new finding(s)", fresh) : std::string();
    case FailOn::errors:
      return errors > 0 ? fmt::format("--fail-on error: {} error finding(s)", errors) : std::string();
    case FailOn::any:
      return total > 0 ? fmt::format("--fail-on any: {} finding(s)", total) : std::string();
    case FailOn::gate:
      return gatesFailed > 0 ? "--fail-on gate: the quality gate failed" : std::string();
    case FailOn::none:
      break;
  }
  return {};
}

std::vector<std::string> uncheckedVerdict(FailOn mode, const std::vector<FindingsReport>& reports) {
  std::vector<std::string> lines;
  if (mode != FailOn::newFindings && mode != FailOn::errors && mode != FailOn::any) return lines;
  for (const auto& r : reports) {
    for (const std::string& error : r.uncheckedErrors()) {
      std::string which = base::firstOutputLine(error);
      lines.push_back(fmt::format("--fail-on {}: a checker could not run: {} (--allow-unchecked judges the checkers "
                                  "that ran)",
                                  failOnName(mode), which.empty() ? "no reason given" : which));
    }
  }
  return lines;
}

}  // namespace host
