// The kernel's rows of the developer database as records (settings and
// jobs), with the JSON forms that results show, and the helpers every
// feature's records use for theirs. Times are written as RFC 3339 text with
// the local offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "base/time.h"

#include <string_view>

namespace devtools {

// One row of developer_setting_records.
struct developerSettingRecord {
  std::string Key{};
  std::string ValueJSON{};  // compact canonical JSON
  base::Time UpdatedAt{};
  bool operator==(const developerSettingRecord&) const = default;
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

// {"id", "kind", "workspace_id"?, "status", "phase"?, "progress"?, "total"?,
// "message"?, "log"?, "error"?, "started_at", "updated_at", "completed_at"?};
// optional keys are left out when empty, zero or absent.
void writeJson(base::JsonWriter& w, const developerJobRecord& record);

// The same forms as generic values (objects then list their keys in byte
// order; numbers are doubles).
base::Json toJson(const developerJobRecord& record);

// A time as RFC 3339 text with the local offset under `key`.
void writeLocalTime(base::JsonWriter& w, std::string_view key, base::Time t);

// A record's generic value, by a round trip through its canonical form so
// that both forms always agree; null when it cannot be written.
template <typename Record>
base::Json genericRecordForm(const Record& record) {
  std::string text;
  base::JsonWriter w(text);
  writeJson(w, record);
  if (w.error()) return nullptr;
  base::Result<base::Json> value = base::parseJson(text);
  return value.ok() ? std::move(*value) : base::Json(nullptr);
}

}  // namespace devtools
