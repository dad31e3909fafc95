// Workspace rows: the last detection of each opened project root.
#include "devtools/workspace/workspace_records.h"

#include "devtools/core/store_rows.h"

namespace devtools {

void writeJson(base::JsonWriter& w, const workspaceRecord& record) {
  w.beginObject();
  w.key("id"); w.string(record.ID);
  w.key("root"); w.string(record.Root);
  // The writer is given a double, which holds whole numbers exactly up to 2^53.
  w.key("generation"); w.number(static_cast<double>(record.Generation));
  writeLocalTime(w, "last_opened_at", record.LastOpenedAt);
  writeLocalTime(w, "last_modified_at", record.LastModifiedAt);
  w.endObject();
}

base::Json toJson(const workspaceRecord& record) { return genericRecordForm(record); }

base::Error saveWorkspace(developerStore& store, std::string_view id, std::string_view root, int64_t generation,
                          std::string_view detectionJSON) {
  // Read once, so both time columns get the very same value.
  const base::Time now = base::Time::now();
  // In the statement, "excluded" is the row that was offered: an existing id takes over all its
  // values, root included. Only a clash on the id is turned into an update; a clash on another
  // unique column would still be an error.
  return store.withConnection([&](sqlite::Database& db) -> base::Error {
    // An upsert by id rather than INSERT OR REPLACE: the latter would also
    // silently delete another row that happens to share the root.
    base::Result<sqlite::Statement> stmt = sqlite::Statement::prepare(
        db,
        "INSERT INTO \"workspace_records\" (\"id\", \"root\", \"generation\", \"detection_json\", "
        "\"last_opened_at\", \"last_modified_at\") VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (\"id\") DO UPDATE SET \"root\" = excluded.\"root\", \"generation\" = excluded.\"generation\", "
        "\"detection_json\" = excluded.\"detection_json\", \"last_opened_at\" = excluded.\"last_opened_at\", "
        "\"last_modified_at\" = excluded.\"last_modified_at\"");
    if (!stmt.ok()) return stmt.error();
    // Parameters count from 1 in the order of the column list, so a new column needs its place in
    // the list, the placeholders, the update part and the binds.
    stmt->bindText(1, id).bindText(2, root).bindInt(3, generation).bindText(4, detectionJSON);
    storeRows::bindTime(*stmt, 5, now);
    storeRows::bindTime(*stmt, 6, now);
    return stmt->run();
  });
}

base::Result<workspaceRecord> workspaceRecordByID(developerStore& store, std::string_view id) {
  static const std::string sql =
      "SELECT \"id\", \"root\", \"generation\", \"detection_json\", \"last_opened_at\", \"last_modified_at\" "
      "FROM \"workspace_records\" WHERE \"id\" = ?";
  return store.rowByID<workspaceRecord>(sql, id, [](sqlite::Statement& stmt) {
    // Result columns count from 0, unlike the parameters above, and follow the order of the SELECT
    // list; change both together.
    workspaceRecord record;
    record.ID = stmt.text(0);
    record.Root = stmt.text(1);
    record.Generation = stmt.integer(2);
    // Handed on as the stored text; nothing here parses it.
    record.DetectionJSON = stmt.text(3);
    record.LastOpenedAt = storeRows::readTime(stmt, 4);
    record.LastModifiedAt = storeRows::readTime(stmt, 5);
    return record;
  });
}

}  // namespace devtools
