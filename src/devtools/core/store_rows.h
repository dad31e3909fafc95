// Row-level access to the developer database over a connection the caller
// already holds (inside developerStore::withConnection), so that several of
// these can form one transaction; plus the column codecs the store shares.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "base/time.h"
#include "devtools/core/sqlite.h"
#include "devtools/core/store_records.h"

namespace devtools::storeRows {

// The error for a row that does not exist: "record not found", kind notFound.
base::Error recordNotFound();

// Date-time columns hold the local "YYYY-MM-DD hh:mm:ss.fff+hh:mm" text.
void bindTime(sqlite::Statement& stmt, int index, base::Time t);
void bindOptionalTime(sqlite::Statement& stmt, int index, const std::optional<base::Time>& t);
// Text that does not parse reads as the zero time.
base::Time readTime(const sqlite::Statement& stmt, int column);
// NULL reads as absent; text that does not parse as the zero time.
std::optional<base::Time> readOptionalTime(const sqlite::Statement& stmt, int column);

}  // namespace devtools::storeRows
