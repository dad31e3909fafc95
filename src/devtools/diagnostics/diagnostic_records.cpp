// Diagnostic history rows: one per finding and workspace, open while
// resolved_at is NULL.
#include "devtools/core/store_rows.h"
#include "devtools/diagnostics/diagnostic_history.h"

namespace devtools {
namespace {

constexpr std::string_view diagnosticColumns =
    "\"id\", \"workspace_id\", \"source\", \"severity\", \"code\", \"message\", \"path\", \"line\", \"column\", "
    "\"fingerprint\", \"first_seen_at\", \"last_seen_at\", \"resolved_at\"";

diagnosticRecord readDiagnostic(const sqlite::Statement& stmt) {
  diagnosticRecord record;
  record.ID = stmt.text(0);
  record.WorkspaceID = stmt.text(1);
  record.Source = stmt.text(2);
  record.Severity = stmt.text(3);
  record.Code = stmt.text(4);
  record.Message = stmt.text(5);
  record.Path = stmt.text(6);
  record.Line = stmt.integer(7);
  record.Column = stmt.integer(8);
  record.Fingerprint = stmt.text(9);
  record.FirstSeenAt = storeRows::readTime(stmt, 10);
  record.LastSeenAt = storeRows::readTime(stmt, 11);
  record.ResolvedAt = storeRows::readOptionalTime(stmt, 12);
  return record;
}

}  // namespace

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
  writeLocalTime(w, "FirstSeenAt", record.FirstSeenAt);
  writeLocalTime(w, "LastSeenAt", record.LastSeenAt);
  if (record.ResolvedAt) {
    writeLocalTime(w, "ResolvedAt", *record.ResolvedAt);
  } else {
    w.key("ResolvedAt");
    w.null();
  }
  w.endObject();
}

base::Json toJson(const diagnosticRecord& record) { return genericRecordForm(record); }

namespace diagnosticRows {

using storeRows::bindOptionalTime;
using storeRows::bindTime;

base::Error saveDiagnostic(sqlite::Database& db, const diagnosticRecord& record) {
  // The id is the only unique key, so replacing overwrites exactly that row.
  static const std::string sql = "INSERT OR REPLACE INTO \"diagnostic_records\" (" + std::string(diagnosticColumns) +
                                 ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  base::Result<sqlite::Statement> stmt = sqlite::Statement::prepare(db, sql);
  if (!stmt.ok()) return stmt.error();
  stmt->bindText(1, record.ID)
      .bindText(2, record.WorkspaceID)
      .bindText(3, record.Source)
      .bindText(4, record.Severity)
      .bindText(5, record.Code)
      .bindText(6, record.Message)
      .bindText(7, record.Path)
      .bindInt(8, record.Line)
      .bindInt(9, record.Column)
      .bindText(10, record.Fingerprint);
  bindTime(*stmt, 11, record.FirstSeenAt);
  bindTime(*stmt, 12, record.LastSeenAt);
  bindOptionalTime(*stmt, 13, record.ResolvedAt);
  return stmt->run();
}

base::Result<std::vector<diagnosticRecord>> openDiagnostics(sqlite::Database& db, std::string_view workspaceID) {
  static const std::string sql = "SELECT " + std::string(diagnosticColumns) +
                                 " FROM \"diagnostic_records\" WHERE \"workspace_id\" = ? AND \"resolved_at\" IS NULL"
                                 " ORDER BY \"severity\" ASC, \"path\" ASC, \"line\" ASC";
  base::Result<sqlite::Statement> stmt = sqlite::Statement::prepare(db, sql);
  if (!stmt.ok()) return stmt.error();
  stmt->bindText(1, workspaceID);
  std::vector<diagnosticRecord> records;
  for (;;) {
    base::Result<bool> row = stmt->step();
    if (!row.ok()) return row.error();
    if (!*row) return records;
    records.push_back(readDiagnostic(*stmt));
  }
}

base::Error resolveDiagnostic(sqlite::Database& db, std::string_view id, base::Time at) {
  base::Result<sqlite::Statement> stmt = sqlite::Statement::prepare(
      db, "UPDATE \"diagnostic_records\" SET \"resolved_at\" = ?, \"last_seen_at\" = ? WHERE \"id\" = ?");
  if (!stmt.ok()) return stmt.error();
  bindTime(*stmt, 1, at);
  bindTime(*stmt, 2, at);
  stmt->bindText(3, id);
  return stmt->run();
}

}  // namespace diagnosticRows

base::Error saveDiagnosticRecord(developerStore& store, const diagnosticRecord& record) {
  return store.withConnection([&](sqlite::Database& db) { return diagnosticRows::saveDiagnostic(db, record); });
}

base::Result<std::vector<diagnosticRecord>> openDiagnosticRecords(developerStore& store, std::string_view workspaceID) {
  std::vector<diagnosticRecord> records;
  base::Error err = store.withConnection([&](sqlite::Database& db) -> base::Error {
    base::Result<std::vector<diagnosticRecord>> rows = diagnosticRows::openDiagnostics(db, workspaceID);
    if (!rows.ok()) return rows.error();
    records = std::move(*rows);
    return {};
  });
  if (err) return err;
  return records;
}

base::Result<diagnosticRecord> diagnosticRecordByID(developerStore& store, std::string_view id) {
  static const std::string sql =
      "SELECT " + std::string(diagnosticColumns) + " FROM \"diagnostic_records\" WHERE \"id\" = ?";
  return store.rowByID<diagnosticRecord>(sql, id, readDiagnostic);
}

}  // namespace devtools
