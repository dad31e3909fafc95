// Opening the developer store on real files: the schema of a fresh file, file
// and directory modes, migration of an older file, the restart clean-up of
// unfinished jobs, and clear errors for unusable directories and corrupt
// files.
#include "devtools/core/store.h"
#include "devtools/core/store_rows.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace devtools {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using storetest::execOrFail;
using storetest::openStore;
using storetest::queryRows;
using storetest::rawConnection;
using storetest::TempDir;

// The mask drops the file type but keeps the set-id and sticky bits, so an unexpected one fails
// the comparison. A path that cannot be read gives 0, which matches none of the modes expected
// below.
mode_t permissions(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Relies on Linux's /proc. The iterator's own descriptor is counted as well, but equally in each
// call, so comparing a count from before with one from after still shows a leak.
std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// name, declared type (pragma table_info shows SQLite's upper-case spelling of
// known types, so it is compared lower-cased), not null, primary key.
const std::map<std::string, Rows>& expectedColumns() {
  // Columns stand in table order, which columnsOf reads back, so on a fresh file a moved column
  // fails too. SQLite does not make a text primary key NOT NULL by itself; the "1" in the third
  // place therefore asks for it to be declared.
  static const std::map<std::string, Rows> columns = {
      {"developer_setting_records",
       {{"key", "text", "1", "1"}, {"value_json", "text", "1", "0"}, {"updated_at", "datetime", "1", "0"}}},
      {"workspace_records",
       {{"id", "text", "1", "1"},
        {"root", "text", "1", "0"},
        {"generation", "integer", "1", "0"},
        {"detection_json", "text", "1", "0"},
        {"last_opened_at", "datetime", "1", "0"},
        {"last_modified_at", "datetime", "1", "0"}}},
      {"developer_job_records",
       {{"id", "text", "1", "1"},
        {"kind", "text", "1", "0"},
        {"workspace_id", "text", "0", "0"},
        {"status", "text", "1", "0"},
        {"phase", "text", "0", "0"},
        {"progress", "integer", "0", "0"},
        {"total", "integer", "0", "0"},
        {"message", "text", "0", "0"},
        {"log", "text", "0", "0"},
        {"result_json", "text", "0", "0"},
        {"error", "text", "0", "0"},
        {"started_at", "datetime", "1", "0"},
        {"updated_at", "datetime", "1", "0"},
        {"completed_at", "datetime", "0", "0"}}},
      {"diagnostic_records",
       {{"id", "text", "1", "1"},
        {"workspace_id", "text", "1", "0"},
        {"source", "text", "0", "0"},
        {"severity", "text", "0", "0"},
        {"code", "text", "0", "0"},
        {"message", "text", "1", "0"},
        {"path", "text", "0", "0"},
        {"line", "integer", "0", "0"},
        {"column", "integer", "0", "0"},
        {"fingerprint", "text", "1", "0"},
        {"first_seen_at", "datetime", "1", "0"},
        {"last_seen_at", "datetime", "1", "0"},
        {"resolved_at", "datetime", "0", "0"}}},
  };
  return columns;
}

// index name, unique, column — per table, in name order.
const std::map<std::string, Rows>& expectedIndexes() {
  // The empty entry is a check as well: the settings table must have no index created for it.
  static const std::map<std::string, Rows> indexes = {
      {"developer_setting_records", {}},
      {"workspace_records",
       {{"idx_workspace_records_last_opened_at", "0", "last_opened_at"}, {"idx_workspace_records_root", "1", "root"}}},
      {"developer_job_records",
       {{"idx_developer_job_records_kind", "0", "kind"},
        {"idx_developer_job_records_started_at", "0", "started_at"},
        {"idx_developer_job_records_status", "0", "status"},
        {"idx_developer_job_records_workspace_id", "0", "workspace_id"}}},
      {"diagnostic_records",
       {{"idx_diagnostic_records_fingerprint", "0", "fingerprint"},
        {"idx_diagnostic_records_path", "0", "path"},
        {"idx_diagnostic_records_resolved_at", "0", "resolved_at"},
        {"idx_diagnostic_records_severity", "0", "severity"},
        {"idx_diagnostic_records_source", "0", "source"},
        {"idx_diagnostic_records_workspace_id", "0", "workspace_id"}}},
  };
  return indexes;
}

Rows columnsOf(sqlite::Database& db, const std::string& table) {
  return queryRows(db, "SELECT name, lower(type), \"notnull\", pk FROM pragma_table_info(?) ORDER BY cid", {table});
}

// Gives one row per indexed column, so an index over two columns would show up twice. Origin 'c'
// keeps indexes made by CREATE INDEX and leaves out the automatic one behind a text primary key.
Rows indexesOf(sqlite::Database& db, const std::string& table) {
  return queryRows(db,
                   "SELECT il.name, il.\"unique\", ii.name FROM pragma_index_list(?) AS il, "
                   "pragma_index_info(il.name) AS ii WHERE il.origin = 'c' ORDER BY il.name",
                   {table});
}

// The list of tables is compared first, so an extra table fails too, which the two loops over
// expected tables would not notice. Each loop adds the table's name to its failure message.
void expectFullSchema(sqlite::Database& db) {
  EXPECT_EQ(queryRows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (Rows{{"developer_job_records"}, {"developer_setting_records"}, {"diagnostic_records"}, {"workspace_records"}}));
  for (const auto& [table, columns] : expectedColumns()) EXPECT_EQ(columnsOf(db, table), columns) << table;
  for (const auto& [table, indexes] : expectedIndexes()) EXPECT_EQ(indexesOf(db, table), indexes) << table;
}

// Checks the directory, the file, the schema and the seeded settings of one open. The store stays
// open while a second connection reads the file.
TEST(StoreOpenTest, FreshDirectoryGetsTheWholeFile) {
  TempDir tmp;
  const std::string dataDir = tmp.join("a/b/developer-tools");  // parents created too
  auto store = openStore(dataDir);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->dataDir(), dataDir);
  EXPECT_EQ(store->dbPath(), dataDir + "/developer-tools.db");
  // Modes are compared in full, so extra bits fail as well as missing ones. Only the last
  // directory is checked, not the parents made on the way.
  EXPECT_EQ(permissions(dataDir), 0700u);
  EXPECT_EQ(permissions(store->dbPath()), 0600u);

  sqlite::Database db = rawConnection(store->dbPath());
  expectFullSchema(db);
  // Write-ahead logging is recorded in the file itself, which is why a connection that never asked
  // for it reports it.
  EXPECT_EQ(queryRows(db, "PRAGMA journal_mode"), (Rows{{"wal"}}));

  // Thirteen defaults, inserted in byte order of their keys.
  Rows settings = queryRows(db, "SELECT key, value_json FROM developer_setting_records ORDER BY rowid");
  // Values are JSON text, so strings keep their quotes. Rowid order shows the order of insertion;
  // "auto_install_dependencies" comes before "automation_mode" because an underscore sorts below
  // the letter m.
  EXPECT_EQ(settings, (Rows{{"allow_system_package_manager", "true"},
                            {"auto_checks", "true"},
                            {"auto_install_dependencies", "true"},
                            {"automation_mode", "\"background\""},
                            {"command_timeout_seconds", "1200"},
                            {"custom_tasks", "[]"},
                            {"debounce_ms", "350"},
                            {"dependency_paths", "{}"},
                            {"install_optional_tools", "true"},
                            {"max_log_bytes", "1048576"},
                            {"max_parallel_jobs", "4"},
                            {"notification_policy", "\"changes\""},
                            {"watch_files", "false"}}));
  // The times differ from run to run, so they are only required to parse in the database format.
  for (const auto& row : queryRows(db, "SELECT updated_at FROM developer_setting_records")) {
    EXPECT_TRUE(base::parseDatabaseTime(row[0]).ok()) << row[0];
  }
}

TEST(StoreOpenTest, ModesAreResetOnEveryOpen) {
  TempDir tmp;
  const std::string dataDir = tmp.join("data");
  // The directory exists with wider access before the first open, so the store must also tighten
  // one that it did not create.
  ASSERT_EQ(::mkdir(dataDir.c_str(), 0755), 0);
  // The returned pointer is dropped at the end of this statement; the call is there to create the
  // database file.
  ASSERT_TRUE(openStore(dataDir));
  // Both modes are loosened again, so the next open has to reset them on a directory and file that
  // already exist.
  ASSERT_EQ(::chmod(dataDir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dataDir + "/developer-tools.db").c_str(), 0644), 0);

  auto store = openStore(dataDir);
  ASSERT_TRUE(store);
  EXPECT_EQ(permissions(dataDir), 0700u);
  EXPECT_EQ(permissions(store->dbPath()), 0600u);
}

// Covers the path clean-up in one go, with HOME pointed at the temporary directory so that nothing
// lands in the real one.
TEST(StoreOpenTest, DataDirectoryIsExpandedAndMadeAbsolute) {
  TempDir tmp;
  const char* oldHome = ::getenv("HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  ::setenv("HOME", tmp.path().c_str(), 1);
  // Outer spaces are trimmed, ~ becomes HOME, the double slash collapses and y/.. cancels out,
  // which leaves x/z under the temporary directory.
  auto store = openStore("  ~/x//y/../z  ");
  // HOME is put back before the first assertion, since a failing ASSERT leaves the test at once
  // and later tests would inherit the change. A variable that was unset is unset again, not made
  // empty.
  if (oldHome != nullptr) {
    ::setenv("HOME", savedHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  ASSERT_TRUE(store);
  EXPECT_EQ(store->dataDir(), tmp.path() + "/x/z");
  // Shows that the cleaned path was really used for the file, not just reported.
  EXPECT_TRUE(std::filesystem::exists(tmp.path() + "/x/z/developer-tools.db"));
}

// Builds a file by hand with fewer columns and no created indexes, opens it through the store,
// then checks the schema, the old rows and the seeded settings in turn.
TEST(StoreOpenTest, OlderFileGainsMissingColumnsAndKeepsRows) {
  TempDir tmp;
  const std::string file = tmp.join("developer-tools.db");
  {
    // The inner scope closes this connection before the store opens the file.
    sqlite::Database db = rawConnection(file);
    // The job table starts with 5 of its 14 columns and the workspace table with 3 of 6. The
    // inserts name no columns, so their values must follow the order of the CREATE statements.
    execOrFail(db,
               "CREATE TABLE developer_job_records (id text PRIMARY KEY, kind text NOT NULL, status text NOT NULL, "
               "started_at datetime NOT NULL, updated_at datetime NOT NULL);"
               "INSERT INTO developer_job_records VALUES "
               "('done', 'task', 'succeeded', '2024-01-02 03:04:05+00:00', '2024-01-02 03:04:06+00:00'),"
               "('busy', 'tests', 'running', '2024-01-02 03:04:05+00:00', '2024-01-02 03:04:06+00:00');"
               "CREATE TABLE workspace_records (id text PRIMARY KEY, root text NOT NULL, generation integer NOT NULL);"
               "INSERT INTO workspace_records VALUES ('w1', '/src/app', 3);"
               "CREATE TABLE diagnostic_records (id text PRIMARY KEY, workspace_id text NOT NULL, "
               "message text NOT NULL, fingerprint text NOT NULL, first_seen_at datetime NOT NULL, "
               "last_seen_at datetime NOT NULL);"
               "CREATE TABLE developer_setting_records (key text PRIMARY KEY, value_json text NOT NULL, "
               "updated_at datetime NOT NULL);"
               "INSERT INTO developer_setting_records VALUES ('debounce_ms', '900', '2024-01-02 03:04:05+00:00');");
  }

  auto store = openStore(tmp.path());
  ASSERT_TRUE(store);
  sqlite::Database db = rawConnection(file);
  for (const auto& [table, columns] : expectedColumns()) {
    Rows names;
    // Only name and type are kept. The old primary keys were declared without NOT NULL, so the
    // full rows used for a fresh file would not match here.
    for (const auto& row : columnsOf(db, table)) names.push_back({row[0], row[1]});
    Rows want;
    for (const auto& row : columns) want.push_back({row[0], row[1]});
    // Same names and types; the older columns keep their places first.
    std::sort(names.begin(), names.end());
    // Both sides are sorted because added columns come after the old ones, and so not always in
    // the place a fresh file gives them.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << table;
  }
  // The old file had none of these, so the indexes must be created on existing tables too, some of
  // them over columns that were just added.
  for (const auto& [table, indexes] : expectedIndexes()) EXPECT_EQ(indexesOf(db, table), indexes) << table;

  auto done = store->jobRecord("done");
  ASSERT_TRUE(done.ok()) << done.error().text();
  EXPECT_EQ(done->Kind, "task");
  EXPECT_EQ(done->Status, "succeeded");
  // The phase and completion columns did not exist when this row was written; they read back as an
  // empty string and no value, not as an error.
  EXPECT_EQ(done->Phase, "");
  EXPECT_FALSE(done->CompletedAt.has_value());
  // The stored text has no fraction and a zero offset, so it must read as exactly this UTC second.
  EXPECT_EQ(done->StartedAt, base::Time::fromUTC(2024, 1, 2, 3, 4, 5));
  // Clean-up runs after migration, so an old running row gets the new columns filled.
  auto busy = store->jobRecord("busy");
  ASSERT_TRUE(busy.ok());
  EXPECT_EQ(busy->Status, "interrupted");
  EXPECT_EQ(busy->Phase, "application_restarted");
  EXPECT_TRUE(busy->CompletedAt.has_value());

  // The workspace table's code belongs to its feature; the migration is the
  // store's, so the row is read here directly.
  struct migratedWorkspace {
    // Holds just the three values this test looks at: two from the old row and one from an added
    // column.
    std::string Root;
    int64_t Generation = 0;
    base::Time LastOpenedAt;
  };
  // The id fills the placeholder, and the callback turns the row found into the local type.
  auto workspace = store->rowByID<migratedWorkspace>(
      "SELECT \"root\", \"generation\", \"last_opened_at\" FROM \"workspace_records\" WHERE \"id\" = ?", "w1",
      [](sqlite::Statement& stmt) {
        // Column numbers follow the SELECT list: 0 is root, 1 is generation and 2 is the time.
        // Changing that list means changing these as well.
        return migratedWorkspace{stmt.text(0), stmt.integer(1), storeRows::readTime(stmt, 2)};
      });
  ASSERT_TRUE(workspace.ok());
  EXPECT_EQ(workspace->Generation, 3);
  EXPECT_EQ(workspace->Root, "/src/app");
  EXPECT_TRUE(workspace->LastOpenedAt.isZero());  // added column, no time yet

  EXPECT_EQ(intSetting(store, "debounce_ms", 350), 900);  // seeding keeps the stored row
  // One setting was already stored, so seeding adds the other twelve: 1 + 12 = 13.
  EXPECT_EQ(queryRows(db, "SELECT count(*) FROM developer_setting_records"), (Rows{{"13"}}));
}

// Fills nearly every field with something other than its default, so that a clean-up touching too
// much shows up in a whole-record comparison. Error and CompletedAt stay unset, as for a job that
// has not ended; the caller sets them for ended ones.
developerJobRecord jobWithStatus(const std::string& id, const std::string& status) {
  developerJobRecord record;
  record.ID = id;
  record.Kind = "task";
  record.WorkspaceID = "ws";
  record.Status = status;
  record.Phase = "phase-of-" + status;
  record.Progress = 1;
  record.Total = 2;
  record.Message = "msg";
  record.Log = "line\n";
  record.ResultJSON = "{\"ok\":true}";
  record.StartedAt = base::Time::fromUTC(2025, 5, 6, 7, 8, 9, 123456789);
  record.UpdatedAt = base::Time::fromUTC(2025, 5, 6, 7, 8, 10);
  return record;
}

// Saves one job per status, closes and reopens the store, then compares every row with what was
// saved. Statuses serve both as map keys and as part of the ids, so "queued" is found again as
// "job-queued".
TEST(StoreOpenTest, RestartInterruptsOnlyUnfinishedJobs) {
  TempDir tmp;
  const std::vector<std::string> unfinished = {"queued", "running", "cancelling"};
  // "interrupted" counts as final: a job stopped by an earlier restart must not be stamped again
  // by the next one.
  const std::vector<std::string> final = {"succeeded", "failed", "cancelled", "interrupted"};
  std::map<std::string, developerJobRecord> saved;
  {
    auto store = openStore(tmp.path());
    ASSERT_TRUE(store);
    for (const auto& status : unfinished) saved[status] = jobWithStatus("job-" + status, status);
    for (const auto& status : final) {
      saved[status] = jobWithStatus("job-" + status, status);
      // An earlier error and completion time are set so that overwriting either of them in a
      // finished job would be noticed.
      saved[status].Error = "earlier error";
      saved[status].CompletedAt = base::Time::fromUTC(2025, 5, 6, 7, 9, 0);
    }
    for (const auto& [status, record] : saved) ASSERT_FALSE(store->saveJobRecord(record)) << status;
    // Closing first makes the next open stand for a restart, with the unfinished rows still in the
    // file.
    ASSERT_FALSE(store->close());
  }

  // Taken before the reopen as the lower bound for the clean-up's time. Equal readings are
  // accepted below.
  const base::Time beforeReopen = base::Time::now();
  auto store = openStore(tmp.path());
  ASSERT_TRUE(store);
  std::optional<base::Time> cleanupTime;
  for (const auto& status : unfinished) {
    auto record = store->jobRecord("job-" + status);
    ASSERT_TRUE(record.ok());
    // Starts from the saved record and changes only what the clean-up may change, so any other
    // difference fails the final comparison.
    developerJobRecord want = saved[status];
    want.Status = "interrupted";
    want.Phase = "application_restarted";
    want.Error = "application process stopped before the job completed";
    ASSERT_TRUE(record->CompletedAt.has_value()) << status;
    EXPECT_GE(*record->CompletedAt, beforeReopen);
    EXPECT_EQ(record->UpdatedAt, *record->CompletedAt);
    // The first row has nothing to compare with; it sets the time that the other two must share.
    if (cleanupTime) {
      EXPECT_EQ(*cleanupTime, *record->CompletedAt) << "one timestamp for all rows";
    }
    cleanupTime = record->CompletedAt;
    // The exact time cannot be known beforehand. It is copied from the row only after the checks
    // above have tied it to the reopen.
    want.CompletedAt = record->CompletedAt;
    want.UpdatedAt = record->UpdatedAt;
    EXPECT_EQ(*record, want) << status;  // everything else untouched
  }
  // Finished jobs must come back exactly as saved, update time included.
  for (const auto& status : final) {
    auto record = store->jobRecord("job-" + status);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(*record, saved[status]) << status;
  }
}

// Tries three unusable paths in a row and checks the message for each, then checks that together
// they left no descriptor open.
TEST(StoreOpenTest, UnusableDataDirectoryIsAClearError) {
  TempDir tmp;
  // The temporary stream is closed at the end of the statement, so the file is complete and no
  // longer counts as open below.
  std::ofstream(tmp.join("plain-file")) << "not a directory";
  const std::size_t before = openDescriptors();

  // The message names the plain file that blocks the way, not the "data" directory asked for
  // beneath it.
  auto store = openDeveloperStore(tmp.join("plain-file/data"));
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().text(),
            "create developer tools data directory: mkdir " + tmp.join("plain-file") + ": not a directory");

  // With the file itself as the data directory the text is the same as for a path below it.
  store = openDeveloperStore(tmp.join("plain-file"));
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().text(),
            "create developer tools data directory: mkdir " + tmp.join("plain-file") + ": not a directory");

  // The database file's place is taken by a directory.
  ASSERT_TRUE(std::filesystem::create_directories(tmp.join("taken/developer-tools.db")));
  // Here the directory is fine and the failure comes from SQLite, so the message starts with the
  // database step instead of the directory step.
  store = openDeveloperStore(tmp.join("taken"));
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().text(), "open developer tools database: unable to open database file");
  EXPECT_EQ(openDescriptors(), before);
}

TEST(StoreOpenTest, CorruptDatabaseFileIsAClearError) {
  TempDir tmp;
  // Long enough not to count as an empty file, which SQLite would accept as a new database, but
  // without the header every database file begins with.
  std::ofstream(tmp.join("developer-tools.db")) << std::string(8192, '\x5a');
  const std::size_t before = openDescriptors();

  auto store = openDeveloperStore(tmp.path());
  ASSERT_FALSE(store.ok());
  // SQLite's text arrives with no prefix, unlike the open failure in the test above.
  EXPECT_EQ(store.error().text(), "file is not a database");
  EXPECT_EQ(openDescriptors(), before) << "a failed open leaves no connection behind";
}

// Complements the previous test: the header stays valid, so the file is recognised as a database
// and the damage only shows when the schema is read.
TEST(StoreOpenTest, DamagedSchemaPageIsAClearError) {
  TempDir tmp;
  {
    auto store = openStore(tmp.path());
    ASSERT_TRUE(store);
    ASSERT_FALSE(store->close());  // checkpoints the write-ahead log into the file
  }
  const std::string file = tmp.join("developer-tools.db");
  // A log left behind could supply intact copies of the page damaged below, and the open might
  // then succeed.
  ASSERT_FALSE(std::filesystem::exists(file + "-wal"));
  {
    // Keep the 100-byte header, trash the rest of the first page (the schema).
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Bytes 100 to 4095 are overwritten: 100 + 3996 = 4096, one page of SQLite's default size.
    // Opening for both reading and writing keeps the rest of the file, where writing alone would
    // empty it.
    f.seekp(100);
    const std::string junk(3996, '\xa5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto store = openDeveloperStore(tmp.path());
  ASSERT_FALSE(store.ok());
  // Only the word is looked for, so the text around it may vary.
  EXPECT_NE(store.error().text().find("malformed"), std::string::npos) << store.error().text();
}

// After closing, calls that return an error or a result must report failure, while intSetting,
// which returns a plain number, gives its fallback.
TEST(StoreCloseTest, ClosedStoreFailsAndReadersFallBack) {
  TempDir tmp;
  auto store = openStore(tmp.path());
  ASSERT_TRUE(store);
  // Stores a value other than the fallback used below, so that the two can be told apart after
  // closing.
  ASSERT_FALSE(store->setSetting("debounce_ms", 500.0));
  ASSERT_FALSE(store->close());
  // A second close is not an error.
  EXPECT_FALSE(store->close());

  base::Error err = store->setSetting("debounce_ms", 600.0);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "developer tools database is closed");
  EXPECT_FALSE(store->settingValue("debounce_ms").ok());
  EXPECT_FALSE(store->publicSettings().ok());
  EXPECT_FALSE(store->jobRecord("x").ok());
  // A returned error that tests true means failure, so this expects the save to be refused.
  EXPECT_TRUE(store->saveJobRecord(developerJobRecord{.ID = "j"}));
  // 500 is in the file, so getting 350 shows that the fallback was used and not the stored value.
  EXPECT_EQ(intSetting(store, "debounce_ms", 350), 350);
  bool called = false;
  // withConnection must fail without running the callback, since there is no open connection to
  // hand it; the flag proves it was not called.
  EXPECT_TRUE(store->withConnection([&](sqlite::Database&) {
    called = true;
    return base::Error();
  }));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace devtools
