// Creating and upgrading the four tables of the developer database.
#pragma once

#include "base/error.h"
#include "devtools/core/sqlite.h"

namespace devtools {

// Creates each table and its indexes when missing and adds the columns an
// older file lacks, in the order settings, workspaces, jobs, diagnostics,
// all in one transaction. Existing rows and columns are kept.
base::Error migrateDeveloperDatabase(sqlite::Database& db);

}  // namespace devtools
