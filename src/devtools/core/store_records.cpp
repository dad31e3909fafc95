// JSON forms of the database records, with their key order and omission
// rules.
#include "devtools/core/store_records.h"

#include <string_view>

namespace devtools {
namespace {

// Writes a job record as one JSON object, leaving out empty optional text, zero counts and an
// absent completion time. The generic form is made by parsing that same output, so a key added to
// writeJson appears in both.
void writeNonEmpty(base::JsonWriter& w, std::string_view key, const std::string& text) {
  if (!text.empty()) {
    w.key(key);
    w.string(text);
  }
}

void writeNonZero(base::JsonWriter& w, std::string_view key, int64_t value) {
  if (value != 0) {
    w.key(key);
    // Doubles hold whole numbers exactly only up to 2^53, so 9007199254740993 would be written as
    // 9007199254740992.
    w.number(static_cast<double>(value));
  }
}

}  // namespace

void writeLocalTime(base::JsonWriter& w, std::string_view key, base::Time t) {
  w.key(key);
  w.string(base::formatRFC3339Local(t));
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
  writeLocalTime(w, "started_at", record.StartedAt);
  writeLocalTime(w, "updated_at", record.UpdatedAt);
  // Absence is judged by the optional alone, so a present zero time is still written.
  if (record.CompletedAt) writeLocalTime(w, "completed_at", *record.CompletedAt);
  w.endObject();
}

base::Json toJson(const developerJobRecord& record) { return genericRecordForm(record); }

}  // namespace devtools
