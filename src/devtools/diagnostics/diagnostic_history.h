// The diagnostics history: one row per finding and workspace, open while
// resolved_at is NULL, and the replacement of a workspace's open findings by
// what a run's clean checkers reported. The store lends its connection;
// every write of a replacement is one transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "base/time.h"
#include "devtools/core/sqlite.h"
#include "devtools/core/store.h"
#include "devtools/diagnostics/diagnostic.h"
#include "devtools/diagnostics/diagnostic_scope.h"

namespace devtools {

// One row of diagnostic_records: a finding in a workspace's history. Open
// while ResolvedAt is absent.
struct diagnosticRecord {
  std::string ID{};
  std::string WorkspaceID{};
  std::string Source{};
  std::string Severity{};
  std::string Code{};
  std::string Message{};
  std::string Path{};
  int64_t Line = 0;
  int64_t Column = 0;
  std::string Fingerprint{};
  base::Time FirstSeenAt{};
  base::Time LastSeenAt{};
  std::optional<base::Time> ResolvedAt{};
  bool operator==(const diagnosticRecord&) const = default;
};
// Keys are the field names in declared order ("ID" … "ResolvedAt"), with
// "ResolvedAt" null while the finding is open.
void writeJson(base::JsonWriter& w, const diagnosticRecord& record);
base::Json toJson(const diagnosticRecord& record);

// What one replacement of a workspace's open findings changed.
struct diagnosticReplacement {
  int64_t NewCount = 0;       // findings saved that were not open before
  int64_t ResolvedCount = 0;  // open findings in scope that the run no longer reports
};

// Inserts the record, or overwrites every column of the row with its id.
base::Error saveDiagnosticRecord(developerStore& store, const diagnosticRecord& record);
// Open findings of a workspace, ordered by severity, path, then line.
base::Result<std::vector<diagnosticRecord>> openDiagnosticRecords(developerStore& store, std::string_view workspaceID);
// The row with this id; a missing row is an error of kind notFound.
base::Result<diagnosticRecord> diagnosticRecordByID(developerStore& store, std::string_view id);
// Saves the findings of a run's clean checkers (de-duplicated by
// fingerprint) as open, refreshing those already open, and resolves the open
// findings in `scope` (their path covered and their source run cleanly over
// it) that the run no longer reports. All writes are one transaction: on
// error nothing changed.
base::Result<diagnosticReplacement> replaceDiagnostics(developerStore& store, std::string_view workspaceID,
                                                       const std::vector<diagnostic>& diagnostics,
                                                       const diagnosticRunScope& scope);

// Row-level access over a connection the caller already holds, so that
// several of these can form one transaction.
namespace diagnosticRows {
base::Error saveDiagnostic(sqlite::Database& db, const diagnosticRecord& record);
base::Result<std::vector<diagnosticRecord>> openDiagnostics(sqlite::Database& db, std::string_view workspaceID);
base::Error resolveDiagnostic(sqlite::Database& db, std::string_view id, base::Time at);
}  // namespace diagnosticRows

}  // namespace devtools
