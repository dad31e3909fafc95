// Opening and closing the developer store: the data directory, the database
// file, its pragmas, migration, seeding and the restart clean-up of jobs.
#include "devtools/core/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "base/paths.h"
#include "devtools/core/store_rows.h"
#include "devtools/core/store_schema.h"

namespace devtools {
namespace {

constexpr mode_t dataDirectoryMode = 0700;
constexpr mode_t databaseFileMode = 0600;

base::Error pathError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return base::errorf("{} {}: {}", op, path, reason);
}

// Creates `path` and any missing parents with `mode`; an existing directory
// is fine, anything else in the way is an error.
base::Error makeDirectories(const std::string& path, mode_t mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return pathError("mkdir", path, ENOTDIR);
  }
  const std::string parent = base::cleanPath(path + "/..");
  if (parent != path) {
    if (base::Error err = makeDirectories(parent, mode)) return err;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    const int saved = errno;
    // Someone else may have created it meanwhile.
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return pathError("mkdir", path, saved);
  }
  return {};
}

bool isApplicationEntry(std::string_view name) {
  for (const applicationDataEntry& entry : applicationDataEntries) {
    if (entry.name == name) return true;
  }
  return false;
}

// Whether the directory holds nothing but the application's own entries (a
// new one holds nothing). One that cannot be listed is not known to be ours.
bool holdsOnlyApplicationEntries(const std::string& dir) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return false;
  bool own = true;
  while (const dirent* found = ::readdir(listing)) {
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    if (!isApplicationEntry(name)) {
      own = false;
      break;
    }
  }
  ::closedir(listing);
  return own;
}

// Sets a regular file to 0600 by name, ignoring failures; with
// `followLink` false a link is left alone. Never through a descriptor:
// closing one would drop the locks another connection of this process
// holds on the file.
void makePrivateByName(const std::string& path, bool followLink) {
  struct stat info {};
  const int found = followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (found == 0 && S_ISREG(info.st_mode)) (void)::chmod(path.c_str(), databaseFileMode);
}

// The database file exists and is private before SQLite opens it: SQLite
// gives the journal, write-ahead log and shared memory it makes the
// database file's mode, and in a directory others may enter nobody can
// open the file while it is readable. A new file is made private from the
// start; what is not a regular file is left for SQLite's open to refuse.
void makePrivateDatabaseFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, databaseFileMode);
  if (fd < 0) {
    makePrivateByName(path, true);  // SQLite follows a link to the database too
    return;
  }
  (void)::fchmod(fd, databaseFileMode);  // whatever the umask took away
  ::close(fd);
}

// The pragmas every statement of the process relies on, in this order.
constexpr const char* connectionPragmas[] = {
    "PRAGMA busy_timeout = 5000",
    "PRAGMA journal_mode = WAL",
    "PRAGMA foreign_keys = ON",
};

// Jobs a previous process left unfinished can never finish now.
base::Error interruptUnfinishedJobs(sqlite::Database& db) {
  base::Result<sqlite::Statement> stmt = sqlite::Statement::prepare(
      db,
      "UPDATE \"developer_job_records\" SET \"status\" = ?, \"phase\" = ?, \"error\" = ?, "
      "\"completed_at\" = ?, \"updated_at\" = ? WHERE \"status\" IN (?, ?, ?)");
  if (!stmt.ok()) return stmt.error();
  const base::Time now = base::Time::now();
  stmt->bindText(1, "interrupted")
      .bindText(2, "application_restarted")
      .bindText(3, "application process stopped before the job completed");
  storeRows::bindTime(*stmt, 4, now);
  storeRows::bindTime(*stmt, 5, now);
  stmt->bindText(6, "queued").bindText(7, "running").bindText(8, "cancelling");
  return stmt->run();
}

base::Error closedError() { return base::Error::make("developer tools database is closed"); }

}  // namespace

developerStore::developerStore(sqlite::Database db, std::string dbPath, std::string dataDir)
    : db_(std::move(db)), dbPath_(std::move(dbPath)), dataDir_(std::move(dataDir)) {}

developerStore::~developerStore() { close().ignore(); }

base::Result<std::shared_ptr<developerStore>> developerStore::open(std::string_view dataDir) {
  base::Result<std::string> dir = base::absPath(base::expandHome(dataDir));
  if (!dir.ok()) return dir.error();

  if (base::Error err = makeDirectories(*dir, dataDirectoryMode)) {
    return base::wrap(err, "create developer tools data directory");
  }
  // A directory of the application's own is private to the owner; one that
  // holds anything else (a shared folder, /tmp, a home directory) keeps the
  // mode its owner gave it.
  if (holdsOnlyApplicationEntries(*dir)) (void)::chmod(dir->c_str(), dataDirectoryMode);

  const std::string dbPath = base::joinPath(*dir, developerDatabaseFileName);
  makePrivateDatabaseFile(dbPath);
  base::Result<sqlite::Database> db = sqlite::Database::open(dbPath);
  if (!db.ok()) return base::wrap(db.error(), "open developer tools database");

  // Every failure below closes the connection through db's destructor.
  for (const char* pragma : connectionPragmas) {
    if (base::Error err = db->exec(pragma)) return err;
  }
  if (base::Error err = migrateDeveloperDatabase(*db)) return base::wrap(err, "migrate developer tools database");
  // What SQLite keeps beside the database, also files an older version left.
  for (const applicationDataEntry& entry : applicationDataEntries) {
    if (entry.databaseFile) makePrivateByName(base::joinPath(*dir, entry.name), false);
  }

  std::shared_ptr<developerStore> store(new developerStore(std::move(*db), dbPath, *dir));
  if (base::Error err = store->seed()) {
    store->close().ignore();
    return err;
  }
  base::Error cleanup = store->withConnection(interruptUnfinishedJobs);
  if (cleanup) {
    base::processLogger().debug("store.interrupt_jobs_failed", {{"component", "devtools.store"}, {"err", cleanup.text()}});
  }
  return store;
}

base::Error developerStore::close() {
  std::lock_guard<std::mutex> lock(mu_);
  return db_.close();
}

base::Error developerStore::withConnection(const std::function<base::Error(sqlite::Database&)>& work) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!db_.isOpen()) return closedError();
  return work(db_);
}

}  // namespace devtools
