// A thin RAII layer over SQLite's C API: one connection, prepared statements
// with bound parameters, and transactions that roll back unless committed.
// Every failure becomes a base::Error carrying SQLite's own message. SQL text
// passed here is always fixed program text; values travel only as bound
// parameters.
//
// None of these objects is safe for concurrent use: the owner of a Database
// serialises every use of it and of its statements (developerStore holds a
// mutex for that).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace devtools::sqlite {

// One connection to one database file, closed in the destructor.
class Database {
 public:
  Database() = default;
  // Opens the file at `path`, creating it when missing. The path is the
  // whole name, never read as a URI or with options.
  static base::Result<Database> open(const std::string& path);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  bool isOpen() const { return db_ != nullptr; }
  // Closes the connection now; closing a closed connection succeeds.
  base::Error close();

  // Runs fixed SQL text (one or more statements, no parameters); rows that
  // the statements return are skipped.
  base::Error exec(const char* sql);

  // Rows changed by the latest INSERT, UPDATE or DELETE.
  int64_t changes() const;
  // The connection's latest error message as an error value.
  base::Error lastError() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A prepared statement, finalized in the destructor. Parameters are numbered
// from 1, columns from 0. A failed bind is remembered and reported by the
// next step, so call sites can bind a whole row before checking once.
class Statement {
 public:
  static base::Result<Statement> prepare(Database& db, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bindText(int index, std::string_view text);
  Statement& bindInt(int index, int64_t value);
  Statement& bindDouble(int index, double value);
  Statement& bindNull(int index);

  // Advances: true when a row is ready, false when the statement is done.
  base::Result<bool> step();
  // Steps until done, for statements that return no rows of interest.
  base::Error run();
  // Makes the statement ready to run again and clears its bindings.
  void reset();

  int columnCount() const;
  std::string columnName(int column) const;
  bool isNull(int column) const;
  // Text of the column (numbers converted by SQLite); "" for NULL.
  std::string text(int column) const;
  // Integer value of the column (SQLite's conversion); 0 for NULL.
  int64_t integer(int column) const;
  double real(int column) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void noteBind(int rc);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  base::Error bindError_;
};

// An immediate (write) transaction; the destructor rolls it back unless
// commit succeeded.
class Transaction {
 public:
  static base::Result<Transaction> begin(Database& db);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  base::Error commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_ = nullptr;  // null once committed, rolled back or moved from
};

}  // namespace devtools::sqlite
