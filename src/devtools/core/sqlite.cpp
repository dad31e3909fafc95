// The RAII layer over SQLite's C API: connection, statements, transactions.
#include "devtools/core/sqlite.h"

#include <sqlite3.h>

#include <cctype>
#include <climits>
#include <utility>

namespace devtools::sqlite {
namespace {

// Each function turns SQLite result codes into base::Error values at the call that produced them.
// Database owns the connection. Statement is prepared from an open one and keeps its raw handle to
// read messages. Transaction keeps a pointer to the Database itself, so that object must neither
// move nor be destroyed while a transaction on it lives. A statement's cycle is bind, step until
// false, reset, bind again. Bind failures wait inside the statement until step reports them.
base::Error messageOf(sqlite3* db, int rc) {
  // The connection's text describes its most recent call, so it has to be read before anything
  // else runs on that handle. Without a handle only the general text for the code is available.
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return base::Error::make(message != nullptr ? message : sqlite3_errstr(rc));
}

bool onlyBlanks(const char* text) {
  if (text == nullptr) return true;
  for (; *text != '\0'; ++text) {
    // The cast matters because std::isspace is undefined for negative values, which bytes above
    // 0x7F become where char is signed.
    if (std::isspace(static_cast<unsigned char>(*text)) == 0 && *text != ';') return false;
  }
  return true;
}

}  // namespace

// --- Database -----------------------------------------------------------

base::Result<Database> Database::open(const std::string& path) {
  sqlite3* db = nullptr;
  // FULLMUTEX makes SQLite serialise single calls on the connection. It does not hold a bind, step
  // and read sequence together, so the owner's own lock is still needed.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message is taken before the close because its text belongs to the handle.
    base::Error err = messageOf(db, rc);
    sqlite3_close(db);  // a handle is returned even on failure
    return err;
  }
  return Database(db);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // The connection held so far is closed before its pointer is overwritten, or it would leak.
    // The self-assignment check keeps this from closing the very handle being assigned.
    close().ignore();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() { close().ignore(); }

base::Error Database::close() {
  if (db_ == nullptr) return {};
  // close_v2 never leaves the handle half-open: statements still alive keep
  // it as a zombie until they are finalized.
  const int rc = sqlite3_close_v2(db_);
  base::Error err = rc == SQLITE_OK ? base::Error() : messageOf(db_, rc);
  // The handle is dropped even when closing reported an error, so a second close finds null and
  // succeeds.
  db_ = nullptr;
  return err;
}

base::Error Database::exec(const char* sql) {
  if (db_ == nullptr) return base::Error::make("sqlite: database is closed");
  char* message = nullptr;
  // Execution stops at the first failing statement. Earlier ones in the same text keep their
  // effect unless a surrounding transaction is rolled back.
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  base::Error err = base::Error::make(message != nullptr ? message : sqlite3_errstr(rc));
  sqlite3_free(message);
  return err;
}

int64_t Database::changes() const { return db_ != nullptr ? sqlite3_changes64(db_) : 0; }

base::Error Database::lastError() const {
  if (db_ == nullptr) return base::Error::make("sqlite: database is closed");
  return messageOf(db_, sqlite3_errcode(db_));
}

// --- Statement ----------------------------------------------------------

base::Result<Statement> Statement::prepare(Database& db, std::string_view sql) {
  if (!db.isOpen()) return base::Error::make("sqlite: database is closed");
  // The length is passed to SQLite as an int. A size of 2147483648 would turn negative, which
  // SQLite takes as "read up to the terminating NUL", and a view need not have one.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return base::Error::make("sqlite: statement too long");
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return messageOf(db.handle(), rc);
  }
  // Ownership is taken before the remaining checks, so each early return below finalizes the
  // statement.
  Statement statement(db.handle(), stmt);
  // SQLite reports success with a null statement when the text holds only blanks or comments.
  if (stmt == nullptr) return base::Error::make("sqlite: empty statement");
  // The text between the end of the statement and the end of the view.
  const std::string rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  // SQLite compiles just the first statement. For "SELECT 1; SELECT 2" the rest is " SELECT 2",
  // which is refused instead of being silently dropped, while "SELECT 1; ;" passes.
  if (!onlyBlanks(rest.c_str())) return base::Error::make("sqlite: more than one statement in one prepare");
  return statement;
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bindError_(std::move(other.bindError_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bindError_ = std::move(other.bindError_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::noteBind(int rc) {
  // Only the first failure is kept, and its text is read at once because a later bind on the same
  // connection would replace it.
  if (rc != SQLITE_OK && !bindError_) bindError_ = messageOf(db_, rc);
}

Statement& Statement::bindText(int index, std::string_view text) {
  // SQLITE_TRANSIENT: SQLite copies the bytes, so the view may die at once.
  noteBind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bindInt(int index, int64_t value) {
  noteBind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bindDouble(int index, double value) {
  noteBind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bindNull(int index) {
  noteBind(sqlite3_bind_null(stmt_, index));
  return *this;
}

base::Result<bool> Statement::step() {
  // A failed bind stops the statement before it runs, so no row is written with a parameter
  // missing. The error comes back on each step until reset clears it.
  if (bindError_) return bindError_;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  // Callers should stop here: stepping a finished statement again makes SQLite start it over.
  if (rc == SQLITE_DONE) return false;
  return messageOf(db_, rc);
}

base::Error Statement::run() {
  for (;;) {
    base::Result<bool> row = step();
    if (!row.ok()) return row.error();
    if (!*row) return {};
  }
}

void Statement::reset() {
  // The result is ignored because it merely repeats the failure of the last step, which step has
  // already returned. Resetting comes before new binds, as SQLite refuses to bind on a statement
  // that is still running.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bindError_ = base::Error();
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "";
}

// Ask this before reading the column as text or a number, because the reported type is undefined
// once SQLite has converted the value.
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
  const unsigned char* data = sqlite3_column_text(stmt_, column);
  if (data == nullptr) return {};
  // The size is asked for after the text, since fetching the text may convert the value and change
  // its length. Using it keeps any NUL bytes inside the text.
  const int size = sqlite3_column_bytes(stmt_, column);
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

// --- Transaction --------------------------------------------------------

base::Result<Transaction> Transaction::begin(Database& db) {
  // IMMEDIATE takes the write lock up front, so the busy time-out covers
  // contention instead of a failed upgrade halfway through.
  if (base::Error err = db.exec("BEGIN IMMEDIATE")) return err;
  return Transaction(&db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

// A rollback is sent only while SQLite still reports an open transaction (autocommit 0). After a
// commit or a move the pointer is null and nothing happens.
Transaction::~Transaction() {
  if (db_ == nullptr || !db_->isOpen()) return;
  // SQLite may already have rolled back on its own after some errors.
  if (sqlite3_get_autocommit(db_->handle()) == 0) db_->exec("ROLLBACK").ignore();
}

base::Error Transaction::commit() {
  if (db_ == nullptr) return base::Error::make("sqlite: transaction is no longer active");
  if (base::Error err = db_->exec("COMMIT")) return err;  // still open: the destructor rolls back
  // Clearing the pointer only after success makes a second commit an error, while a failed commit
  // may be tried again.
  db_ = nullptr;
  return {};
}

}  // namespace devtools::sqlite
