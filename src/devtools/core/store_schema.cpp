// The schema of the developer database as data, and the migration that
// brings a new or older file up to it. Identifiers are double-quoted since
// some column names ("key", "column") are SQL keywords.
#include "devtools/core/store_schema.h"

#include <set>
#include <span>
#include <string>
#include <string_view>

namespace devtools {
namespace {

// Holds the tables as constant data and generates the SQL that brings a file up to them. One write
// transaction covers all tables: each is created if missing, its present columns are read, absent
// ones are added and the indexes follow. A failure at any step rolls the whole migration back.
// Nothing is dropped, renamed or retyped, so changing an existing column's definition here affects
// only newly created tables.
enum class ColumnType { text, integer, datetime };

// The tables below fill these fields by position, as in {"key", text, true, true}, where the flags
// are notNull and then primaryKey. Reordering the fields would change the schema without a compile
// error.
struct ColumnDef {
  std::string_view name;
  ColumnType type;
  bool notNull = false;
  bool primaryKey = false;
};

struct IndexDef {
  std::string_view name;
  std::string_view column;
  bool unique = false;
};

// The spans only refer to the column and index arrays, which must therefore have static lifetime
// like the ones below.
struct TableDef {
  std::string_view name;
  std::span<const ColumnDef> columns;
  std::span<const IndexDef> indexes;
};

using enum ColumnType;

// The key needs its explicit NOT NULL, since SQLite otherwise accepts NULL in a text primary key.
constexpr ColumnDef settingColumns[] = {
    {"key", text, true, true},
    {"value_json", text, true},
    {"updated_at", datetime, true},
};

constexpr ColumnDef workspaceColumns[] = {
    {"id", text, true, true},
    {"root", text, true},
    {"generation", integer, true},
    {"detection_json", text, true},
    {"last_opened_at", datetime, true},
    {"last_modified_at", datetime, true},
};
// The root index is unique, so two workspace rows cannot share a root. If an older file already
// holds duplicates, creating the index fails and the migration is undone.
constexpr IndexDef workspaceIndexes[] = {
    {"idx_workspace_records_root", "root", true},
    {"idx_workspace_records_last_opened_at", "last_opened_at"},
};

constexpr ColumnDef jobColumns[] = {
    {"id", text, true, true},
    {"kind", text, true},
    {"workspace_id", text},
    {"status", text, true},
    {"phase", text},
    {"progress", integer},
    {"total", integer},
    {"message", text},
    {"log", text},
    {"result_json", text},
    {"error", text},
    {"started_at", datetime, true},
    {"updated_at", datetime, true},
    {"completed_at", datetime},
};
constexpr IndexDef jobIndexes[] = {
    {"idx_developer_job_records_kind", "kind"},
    {"idx_developer_job_records_workspace_id", "workspace_id"},
    {"idx_developer_job_records_status", "status"},
    {"idx_developer_job_records_started_at", "started_at"},
};

constexpr ColumnDef diagnosticColumns[] = {
    {"id", text, true, true},
    {"workspace_id", text, true},
    {"source", text},
    {"severity", text},
    {"code", text},
    {"message", text, true},
    {"path", text},
    {"line", integer},
    {"column", integer},
    {"fingerprint", text, true},
    {"first_seen_at", datetime, true},
    {"last_seen_at", datetime, true},
    {"resolved_at", datetime},
};
constexpr IndexDef diagnosticIndexes[] = {
    {"idx_diagnostic_records_workspace_id", "workspace_id"},
    {"idx_diagnostic_records_source", "source"},
    {"idx_diagnostic_records_severity", "severity"},
    {"idx_diagnostic_records_path", "path"},
    {"idx_diagnostic_records_fingerprint", "fingerprint"},
    {"idx_diagnostic_records_resolved_at", "resolved_at"},
};

const TableDef tables[] = {
    {"developer_setting_records", settingColumns, {}},  // the key is its only index
    {"workspace_records", workspaceColumns, workspaceIndexes},
    {"developer_job_records", jobColumns, jobIndexes},
    {"diagnostic_records", diagnosticColumns, diagnosticIndexes},
};

// Quotes inside the name are not doubled, so this fits only fixed identifiers like those above.
std::string quoted(std::string_view name) {
  std::string out = "\"";
  out += name;
  out += '"';
  return out;
}

std::string_view typeName(ColumnType type) {
  switch (type) {
    case text: return "text";
    case integer: return "integer";
    // SQLite has no date type and gives this name numeric affinity. Date text does not look like a
    // number, so it is stored unchanged as text.
    case datetime: return "datetime";
  }
  return "text";
}

// For the settings table the column part comes out as ("key" text NOT NULL,"value_json" text NOT
// NULL,"updated_at" datetime NOT NULL,PRIMARY KEY ("key")).
std::string createTableSQL(const TableDef& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + quoted(table.name) + " (";
  std::string primaryKey;
  bool first = true;
  for (const ColumnDef& column : table.columns) {
    if (!first) sql += ',';
    first = false;
    sql += quoted(column.name);
    sql += ' ';
    sql += typeName(column.type);
    if (column.notNull) sql += " NOT NULL";
    // A later flagged column would replace an earlier one, so a table can have only a
    // single-column key.
    if (column.primaryKey) primaryKey = quoted(column.name);
  }
  if (!primaryKey.empty()) sql += ",PRIMARY KEY (" + primaryKey + ")";
  sql += ')';
  return sql;
}

// SQLite only adds a NOT NULL column that has a default; rows of the older
// file get the zero value of the column's type.
std::string addColumnSQL(const TableDef& table, const ColumnDef& column) {
  // The primaryKey flag is not used here because SQLite cannot add a key column to an existing
  // table.
  std::string sql = "ALTER TABLE " + quoted(table.name) + " ADD COLUMN " + quoted(column.name) + ' ';
  sql += typeName(column.type);
  // A missing "generation" is added as integer NOT NULL DEFAULT 0. The default stays in the
  // upgraded file, while a freshly created table has none, so an insert must name each NOT NULL
  // column to work on both.
  if (column.notNull) sql += column.type == integer ? " NOT NULL DEFAULT 0" : " NOT NULL DEFAULT ''";
  return sql;
}

std::string createIndexSQL(const TableDef& table, const IndexDef& index) {
  // IF NOT EXISTS compares names only. An index whose column or uniqueness changes needs a new
  // name to take effect in existing files.
  std::string sql = index.unique ? "CREATE UNIQUE INDEX IF NOT EXISTS " : "CREATE INDEX IF NOT EXISTS ";
  sql += quoted(index.name) + " ON " + quoted(table.name) + " (" + quoted(index.column) + ')';
  return sql;
}

base::Result<std::set<std::string, std::less<>>> existingColumns(sqlite::Database& db, std::string_view table) {
  base::Result<sqlite::Statement> stmt = sqlite::Statement::prepare(db, "SELECT name FROM pragma_table_info(?)");
  if (!stmt.ok()) return stmt.error();
  stmt->bindText(1, table);
  std::set<std::string, std::less<>> names;
  for (;;) {
    base::Result<bool> row = stmt->step();
    if (!row.ok()) return row.error();
    if (!*row) break;
    names.insert(stmt->text(0));
  }
  return names;
}

// The order matters: the table must exist before its columns are listed, and an index may cover a
// column that was only just added. A newly created table already has each column, so the middle
// loop adds nothing.
base::Error migrateTable(sqlite::Database& db, const TableDef& table) {
  if (base::Error err = db.exec(createTableSQL(table).c_str())) return err;
  base::Result<std::set<std::string, std::less<>>> columns = existingColumns(db, table.name);
  if (!columns.ok()) return columns.error();
  for (const ColumnDef& column : table.columns) {
    if (columns->contains(column.name)) continue;
    if (base::Error err = db.exec(addColumnSQL(table, column).c_str())) return err;
  }
  for (const IndexDef& index : table.indexes) {
    if (base::Error err = db.exec(createIndexSQL(table, index).c_str())) return err;
  }
  return {};
}

}  // namespace

base::Error migrateDeveloperDatabase(sqlite::Database& db) {
  // The write lock is taken before the schema is read, so a second process migrating the same file
  // waits and then finds the work done.
  base::Result<sqlite::Transaction> tx = sqlite::Transaction::begin(db);
  if (!tx.ok()) return tx.error();
  for (const TableDef& table : tables) {
    // Returning here destroys tx uncommitted, which rolls back the tables already handled.
    if (base::Error err = migrateTable(db, table)) return err;
  }
  return tx->commit();
}

}  // namespace devtools
