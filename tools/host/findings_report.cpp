#include "host/findings_report.h"

#include <fmt/format.h>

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
  const bool recorded = report.newCount() > 0 && jsonMember(report.run, "infrastructure_errors").is_null();
  if (!recorded || !openRows.is_array()) return;
  std::set<std::string> firstSeenNow;
  for (const auto& row : openRows) {
    const std::string first = jsonText(row, "FirstSeenAt");
    if (!first.empty() && first == jsonText(row, "LastSeenAt")) firstSeenNow.insert(jsonText(row, "Fingerprint"));
  }
  for (const auto& d : report.diagnostics()) {
    const std::string fingerprint = jsonText(d, "fingerprint");
    if (firstSeenNow.contains(fingerprint)) report.newFingerprints.insert(fingerprint);
  }
}

std::optional<FailOn> parseFailOn(std::string_view text) {
  if (text == "new") return FailOn::newFindings;
  if (text == "error") return FailOn::errors;
  if (text == "any") return FailOn::any;
  if (text == "gate") return FailOn::gate;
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

}  // namespace host
