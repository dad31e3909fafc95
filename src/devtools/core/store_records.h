// The rows of the developer database as records: settings, workspaces, jobs
// and diagnostics, with the JSON forms that results show. Times are written
// as RFC 3339 text with the local offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "base/time.h"

namespace devtools {

// One row of developer_setting_records.
struct developerSettingRecord {
  std::string Key{};
  std::string ValueJSON{};  // compact canonical JSON
  base::Time UpdatedAt{};
  bool operator==(const developerSettingRecord&) const = default;
};

// One row of workspace_records. Its JSON form leaves the detection out.
struct workspaceRecord {
  std::string ID{};
  std::string Root{};
  int64_t Generation = 0;
  std::string DetectionJSON{};
  base::Time LastOpenedAt{};
  base::Time LastModifiedAt{};
  bool operator==(const workspaceRecord&) const = default;
};

// One row of developer_job_records: a background job's persistent state.
struct developerJobRecord {
  std::string ID{};
  std::string Kind{};
  std::string WorkspaceID{};
  std::string Status{};
  std::string Phase{};
  int64_t Progress = 0;
  int64_t Total = 0;
  std::string Message{};
  std::string Log{};
  std::string ResultJSON{};  // the result map as JSON; never in the record's JSON
  std::string Error{};
  base::Time StartedAt{};
  base::Time UpdatedAt{};
  std::optional<base::Time> CompletedAt{};
  bool operator==(const developerJobRecord&) const = default;
};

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

// {"id", "root", "generation", "last_opened_at", "last_modified_at"}.
void writeJson(base::JsonWriter& w, const workspaceRecord& record);

// {"id", "kind", "workspace_id"?, "status", "phase"?, "progress"?, "total"?,
// "message"?, "log"?, "error"?, "started_at", "updated_at", "completed_at"?};
// optional keys are left out when empty, zero or absent.
void writeJson(base::JsonWriter& w, const developerJobRecord& record);

// Keys are the field names in declared order ("ID" … "ResolvedAt"), with
// "ResolvedAt" null while the finding is open.
void writeJson(base::JsonWriter& w, const diagnosticRecord& record);

// The same forms as generic values (objects then list their keys in byte
// order; numbers are doubles).
base::Json toJson(const workspaceRecord& record);
base::Json toJson(const developerJobRecord& record);
base::Json toJson(const diagnosticRecord& record);

}  // namespace devtools
