// The developer store: the application's one SQLite file in its data
// directory, holding settings, opened workspaces, background jobs and the
// diagnostics history, plus the typed setting readers every part uses. The
// store owns the file, its schema and the kernel's tables (settings, jobs);
// each feature keeps the code of its own tables and borrows the connection.
//
// Threads: one store is shared by request handlers, job workers and timers.
// It owns one connection and a mutex that serialises every use of it, so all
// operations may be called from any thread. Settings are never cached: each
// read is one lookup, so a change is seen by the next reader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "base/time.h"
#include "devtools/core/sqlite.h"
#include "devtools/core/store_records.h"
#include "devtools/core/store_rows.h"

namespace devtools {

// Name of the database file inside the data directory.
inline constexpr std::string_view developerDatabaseFileName = "developer-tools.db";

// Everything the application itself keeps in its data directory: the
// database and the files SQLite keeps beside it (private to the owner), the
// records of the process groups its commands run in, and the tools it
// installs privately.
struct applicationDataEntry {
  std::string_view name;
  bool databaseFile;
};
inline constexpr applicationDataEntry applicationDataEntries[] = {
    {"developer-tools.db", true},   {"developer-tools.db-journal", true}, {"developer-tools.db-wal", true},
    {"developer-tools.db-shm", true}, {"running-commands", false},          {"toolchains", false},
};
static_assert(applicationDataEntries[0].name == developerDatabaseFileName);

class developerStore {
 public:
  // Opens (creating and migrating as needed) the database in `dataDir`:
  // directory made absolute and created with mode 0700 (an existing one is
  // set to 0700 only when it holds nothing but applicationDataEntries, and
  // keeps its mode otherwise), the database files mode 0600, default
  // settings seeded, jobs a previous process left unfinished marked
  // "interrupted". A failure leaves no open database behind.
  static base::Result<std::shared_ptr<developerStore>> open(std::string_view dataDir);

  developerStore(const developerStore&) = delete;
  developerStore& operator=(const developerStore&) = delete;
  ~developerStore();

  // Closes the database; later operations fail and typed readers give their
  // defaults. Closing again succeeds.
  base::Error close();

  const std::string& dbPath() const { return dbPath_; }
  const std::string& dataDir() const { return dataDir_; }

  // --- settings (settings.cpp) ---
  // Writes every built-in default whose row is missing, in byte order of
  // the keys.
  base::Error seed();
  // Takes the eleven configurable settings from a load configuration (an
  // object of generic values); a value that merely repeats the default
  // never undoes a stored change.
  base::Error applyConfig(const base::Json& config);
  // Inserts or replaces the row with the value's canonical JSON.
  base::Error setSetting(std::string_view key, const base::Json& value);
  // Inserts the row only when none with that key exists.
  base::Error setSettingIfMissing(std::string_view key, const base::Json& value);
  // The decoded stored value; a missing row is an error of kind notFound.
  base::Result<base::Json> settingValue(std::string_view key);
  // Every stored setting by key, plus "database_path" and "data_dir".
  base::Result<base::Json> publicSettings();

  // --- jobs (job_records.cpp) ---
  // Inserts or replaces the whole row with the record's id.
  base::Error saveJobRecord(const developerJobRecord& record);
  // The row of job `id`; a missing row is an error of kind notFound.
  base::Result<developerJobRecord> jobRecord(std::string_view id);
  // Stored jobs, newest start first, of one kind (all when `kind` is empty),
  // at most `limit` of them (all when 0).
  base::Result<std::vector<developerJobRecord>> jobRecords(std::string_view kind, std::size_t limit);

  // Runs `work` while holding the connection, so that several statements
  // (typically one sqlite::Transaction) run with no other thread's statement
  // in between. Fails without calling `work` when the store is closed.
  base::Error withConnection(const std::function<base::Error(sqlite::Database&)>& work);

  // The one row `sql` (with a single "?" for the id) selects, read by `read`;
  // no row is an error of kind notFound.
  template <typename Record, typename Read>
  base::Result<Record> rowByID(const std::string& sql, std::string_view id, Read read) {
    Record record;
    base::Error err = withConnection([&](sqlite::Database& db) -> base::Error {
      base::Result<sqlite::Statement> stmt = sqlite::Statement::prepare(db, sql);
      if (!stmt.ok()) return stmt.error();
      stmt->bindText(1, id);
      base::Result<bool> row = stmt->step();
      if (!row.ok()) return row.error();
      if (!*row) return storeRows::recordNotFound();
      record = read(*stmt);
      return {};
    });
    if (err) return err;
    return record;
  }

 private:
  developerStore(sqlite::Database db, std::string dbPath, std::string dataDir);

  std::mutex mu_;
  sqlite::Database db_;  // guarded by mu_; closed once close() ran
  const std::string dbPath_;
  const std::string dataDir_;
};

// One built-in setting and its default value.
struct settingDefault {
  std::string key;
  base::Json value;
};

// The thirteen built-in settings with their defaults, in their documented
// order (not sorted).
const std::vector<settingDefault>& builtinSettingDefaults();

// The eleven settings a load configuration (or the settings tool) may set,
// in the order applyConfig takes them.
const std::vector<std::string_view>& configurableSettingKeys();

// The spelling the rest of the application uses.
inline base::Result<std::shared_ptr<developerStore>> openDeveloperStore(std::string_view dataDir) {
  return developerStore::open(dataDir);
}

// True when both values encode to byte-identical canonical JSON; false when
// either cannot be encoded.
bool jsonEquivalent(const base::Json& a, const base::Json& b);

// Typed setting readers. They never fail: an absent or closed store, a
// missing or unreadable row, or a value of an unusable form gives `fallback`.
// intSetting: a number's integer part (toward zero, saturated to the int64
//   range) or a string holding a whole decimal number ("12", "-3", "+4").
// boolSetting: a flag, or one of 1 t T TRUE true True / 0 f F FALSE false False.
// stringSetting: the value's default text form, trimmed; "" and "<nil>" fall back.
int64_t intSetting(developerStore* store, std::string_view key, int64_t fallback);
bool boolSetting(developerStore* store, std::string_view key, bool fallback);
std::string stringSetting(developerStore* store, std::string_view key, std::string_view fallback);

inline int64_t intSetting(const std::shared_ptr<developerStore>& store, std::string_view key, int64_t fallback) {
  return intSetting(store.get(), key, fallback);
}
inline bool boolSetting(const std::shared_ptr<developerStore>& store, std::string_view key, bool fallback) {
  return boolSetting(store.get(), key, fallback);
}
inline std::string stringSetting(const std::shared_ptr<developerStore>& store, std::string_view key,
                                 std::string_view fallback) {
  return stringSetting(store.get(), key, fallback);
}

}  // namespace devtools
