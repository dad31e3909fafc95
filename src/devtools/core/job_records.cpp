// Job rows: each background job's state, log and result, mirrored so that
// jobs can still be inspected after the process ends.
#include <algorithm>

#include "devtools/core/store.h"
#include "devtools/core/store_rows.h"

namespace devtools {
namespace {

constexpr std::string_view jobColumns =
    "\"id\", \"kind\", \"workspace_id\", \"status\", \"phase\", \"progress\", \"total\", \"message\", \"log\", "
    "\"result_json\", \"error\", \"started_at\", \"updated_at\", \"completed_at\"";

developerJobRecord readJob(const sqlite::Statement& stmt) {
  developerJobRecord record;
  record.ID = stmt.text(0);
  record.Kind = stmt.text(1);
  record.WorkspaceID = stmt.text(2);
  record.Status = stmt.text(3);
  record.Phase = stmt.text(4);
  record.Progress = stmt.integer(5);
  record.Total = stmt.integer(6);
  record.Message = stmt.text(7);
  record.Log = stmt.text(8);
  record.ResultJSON = stmt.text(9);
  record.Error = stmt.text(10);
  record.StartedAt = storeRows::readTime(stmt, 11);
  record.UpdatedAt = storeRows::readTime(stmt, 12);
  record.CompletedAt = storeRows::readOptionalTime(stmt, 13);
  return record;
}

}  // namespace

base::Error developerStore::saveJobRecord(const developerJobRecord& record) {
  static const std::string sql = "INSERT OR REPLACE INTO \"developer_job_records\" (" + std::string(jobColumns) +
                                 ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  return withConnection([&](sqlite::Database& db) -> base::Error {
    base::Result<sqlite::Statement> stmt = sqlite::Statement::prepare(db, sql);
    if (!stmt.ok()) return stmt.error();
    stmt->bindText(1, record.ID)
        .bindText(2, record.Kind)
        .bindText(3, record.WorkspaceID)
        .bindText(4, record.Status)
        .bindText(5, record.Phase)
        .bindInt(6, record.Progress)
        .bindInt(7, record.Total)
        .bindText(8, record.Message)
        .bindText(9, record.Log)
        .bindText(10, record.ResultJSON)
        .bindText(11, record.Error);
    storeRows::bindTime(*stmt, 12, record.StartedAt);
    storeRows::bindTime(*stmt, 13, record.UpdatedAt);
    storeRows::bindOptionalTime(*stmt, 14, record.CompletedAt);
    return stmt->run();
  });
}

base::Result<developerJobRecord> developerStore::jobRecord(std::string_view id) {
  static const std::string sql =
      "SELECT " + std::string(jobColumns) + " FROM \"developer_job_records\" WHERE \"id\" = ?";
  return rowByID<developerJobRecord>(sql, id, readJob);
}

base::Result<std::vector<developerJobRecord>> developerStore::jobRecords(std::string_view kind, std::size_t limit) {
  // "? = ''" keeps one statement for both the filtered and the full list.
  static const std::string sql = "SELECT " + std::string(jobColumns) +
                                 " FROM \"developer_job_records\" WHERE (? = '' OR \"kind\" = ?)";
  std::vector<developerJobRecord> records;
  base::Error err = withConnection([&](sqlite::Database& db) -> base::Error {
    base::Result<sqlite::Statement> stmt = sqlite::Statement::prepare(db, sql);
    if (!stmt.ok()) return stmt.error();
    stmt->bindText(1, kind).bindText(2, kind);
    for (;;) {
      base::Result<bool> row = stmt->step();
      if (!row.ok()) return row.error();
      if (!*row) return {};
      records.push_back(readJob(*stmt));
    }
  });
  if (err) return err;
  // Sorted as instants: the stored text carries local offsets, which do not
  // order correctly as text across an offset change.
  std::stable_sort(records.begin(), records.end(), [](const developerJobRecord& a, const developerJobRecord& b) {
    return a.StartedAt > b.StartedAt;
  });
  if (limit != 0 && records.size() > limit) records.resize(limit);
  return records;
}

}  // namespace devtools
