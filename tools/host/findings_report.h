// The findings of a finished diagnostics run or quality scan, as the host
// reads them from a job snapshot, for the readable and SARIF forms and the
// --fail-on gate. The plug-in's answers stay as they are; this only reads
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace host {

// Safe readers of the plug-in's answers: a missing key or a value of
// another type reads as null, empty text or 0, never as an exception.
const base::Json& jsonMember(const base::Json& object, std::string_view key);
std::string jsonText(const base::Json& object, std::string_view key);
int64_t jsonInteger(const base::Json& object, std::string_view key);

struct FindingsReport {
  std::string kind;           // "diagnostics" or "quality_scan"
  std::string jobID;
  std::string status;         // the job's final status
  std::string error;          // the job's error, if any
  std::string log;            // the job's log
  base::Json run;             // the diagnostic run result map; null when there is none
  base::Json tests;           // a quality scan's "tests" map; null otherwise
  std::set<std::string> newFingerprints;  // findings this run saw first
  bool newKnown = false;      // whether newFingerprints was filled from the history

  // The run's findings (an empty list when there are none).
  const base::Json& diagnostics() const;
  int64_t summaryCount(std::string_view key) const;  // "errors", "warnings", "info", "total"
  int64_t newCount() const;
  int64_t resolvedCount() const;
  // The run's "infrastructure_errors": one text per component whose
  // checkers could not run (their findings are neither counted as new nor
  // resolved).
  std::vector<std::string> uncheckedErrors() const;
  // A quality scan whose gate did not pass: the job failed (tests failed or
  // the diagnostics did not produce a result).
  bool gateFailed() const;
};

// The report of a finished diagnostics or quality scan job snapshot; none
// for other jobs and for jobs still running.
std::optional<FindingsReport> findingsReportOf(const base::Json& snapshot);

// Marks as new the findings of `report` whose history rows (the
// "diagnostics" section of inspect_workspace) were first seen by this run:
// a row written by the run that found it first has the same first-seen and
// last-seen time, and that time is the run's own (the latest last-seen time
// among the rows of its findings; rows of checkers that could not run keep
// an earlier one). A run that counted no new findings marks none.
void markNewFindings(FindingsReport& report, const base::Json& openRows);

// What --fail-on judges.
enum class FailOn { none, newFindings, errors, any, gate };
std::optional<FailOn> parseFailOn(std::string_view text);

// Why the reports fail the gate, or empty text when they pass. With no
// report to judge, the gate fails too: a CI step that judged nothing must
// not pass.
std::string failOnVerdict(FailOn mode, const std::vector<FindingsReport>& reports);

// Why "new", "error" and "any" cannot pass the reports: one line per
// checker failure of their runs (its first line), since what that checker
// would have found is unknown. None for the other modes, which judge no
// findings; --allow-unchecked leaves this out.
std::vector<std::string> uncheckedVerdict(FailOn mode, const std::vector<FindingsReport>& reports);

}  // namespace host
