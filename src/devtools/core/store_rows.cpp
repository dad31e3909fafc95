// Column codecs shared by the store's tables.
#include "devtools/core/store_rows.h"

#include "base/time.h"

namespace devtools::storeRows {

// Converts between base::Time and the text or NULL in date-time columns, so a column written with
// one of the bind functions must be read with its matching reader.
base::Error recordNotFound() { return base::Error::make("record not found", base::ErrorKind::notFound); }

void bindTime(sqlite::Statement& stmt, int index, base::Time t) { stmt.bindText(index, base::formatDatabaseTime(t)); }

void bindOptionalTime(sqlite::Statement& stmt, int index, const std::optional<base::Time>& t) {
  if (t) {
    bindTime(stmt, index, *t);
  } else {
    stmt.bindNull(index);
  }
}

base::Time readTime(const sqlite::Statement& stmt, int column) {
  if (stmt.isNull(column)) return {};
  base::Result<base::Time> t = base::parseDatabaseTime(stmt.text(column));
  return t.ok() ? *t : base::Time();
}

std::optional<base::Time> readOptionalTime(const sqlite::Statement& stmt, int column) {
  // NULL is tested here first because readTime would turn it into a zero time, and the result
  // would then count as present.
  if (stmt.isNull(column)) return std::nullopt;
  return readTime(stmt, column);
}

}  // namespace devtools::storeRows
