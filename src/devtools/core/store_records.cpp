// JSON forms of the database records, with their key order and omission
// rules.
#include "devtools/core/store_records.h"

#include <string_view>

namespace devtools {
namespace {

void writeTime(base::JsonWriter& w, std::string_view key, base::Time t) {
  w.key(key);
  w.string(base::formatRFC3339Local(t));
}

void writeNonEmpty(base::JsonWriter& w, std::string_view key, const std::string& text) {
  if (!text.empty()) {
    w.key(key);
    w.string(text);
  }
}

void writeNonZero(base::JsonWriter& w, std::string_view key, int64_t value) {
  if (value != 0) {
    w.key(key);
    w.number(static_cast<double>(value));
  }
}

// Round trip through the canonical writer, so both forms always agree.
template <typename Record>
base::Json genericForm(const Record& record) {
  std::string text;
  base::JsonWriter w(text);
  writeJson(w, record);
  if (w.error()) return nullptr;
  base::Result<base::Json> value = base::parseJson(text);
  return value.ok() ? std::move(*value) : base::Json(nullptr);
}

}  // namespace

void writeJson(base::JsonWriter& w, const workspaceRecord& record) {
  w.beginObject();
  w.key("id"); w.string(record.ID);
  w.key("root"); w.string(record.Root);
  w.key("generation"); w.number(static_cast<double>(record.Generation));
  writeTime(w, "last_opened_at", record.LastOpenedAt);
  writeTime(w, "last_modified_at", record.LastModifiedAt);
  w.endObject();
}

void writeJson(base::JsonWriter& w, const developerJobRecord& record) {
  w.beginObject();
  w.key("id"); w.string(record.ID);
  w.key("kind"); w.string(record.Kind);
  writeNonEmpty(w, "workspace_id", record.WorkspaceID);
  w.key("status"); w.string(record.Status);
  writeNonEmpty(w, "phase", record.Phase);
  writeNonZero(w, "progress", record.Progress);
  writeNonZero(w, "total", record.Total);
  writeNonEmpty(w, "message", record.Message);
  writeNonEmpty(w, "log", record.Log);
  writeNonEmpty(w, "error", record.Error);
  writeTime(w, "started_at", record.StartedAt);
  writeTime(w, "updated_at", record.UpdatedAt);
  if (record.CompletedAt) writeTime(w, "completed_at", *record.CompletedAt);
  w.endObject();
}

void writeJson(base::JsonWriter& w, const diagnosticRecord& record) {
  w.beginObject();
  w.key("ID"); w.string(record.ID);
  w.key("WorkspaceID"); w.string(record.WorkspaceID);
  w.key("Source"); w.string(record.Source);
  w.key("Severity"); w.string(record.Severity);
  w.key("Code"); w.string(record.Code);
  w.key("Message"); w.string(record.Message);
  w.key("Path"); w.string(record.Path);
  w.key("Line"); w.number(static_cast<double>(record.Line));
  w.key("Column"); w.number(static_cast<double>(record.Column));
  w.key("Fingerprint"); w.string(record.Fingerprint);
  writeTime(w, "FirstSeenAt", record.FirstSeenAt);
  writeTime(w, "LastSeenAt", record.LastSeenAt);
  if (record.ResolvedAt) {
    writeTime(w, "ResolvedAt", *record.ResolvedAt);
  } else {
    w.key("ResolvedAt");
    w.null();
  }
  w.endObject();
}

base::Json toJson(const workspaceRecord& record) { return genericForm(record); }
base::Json toJson(const developerJobRecord& record) { return genericForm(record); }
base::Json toJson(const diagnosticRecord& record) { return genericForm(record); }

}  // namespace devtools
