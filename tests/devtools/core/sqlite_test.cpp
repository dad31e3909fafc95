// The SQLite layer against real database files: values survive the round
// trip through bound parameters, failures carry SQLite's messages, and
// transactions roll back unless committed.
#include "devtools/core/sqlite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include "store_fixture.h"

namespace devtools::sqlite {
namespace {

using storetest::queryRows;
using storetest::TempDir;

// These tests run the SQLite wrapper on real files, mostly through one connection to a new
// database holding a single table t. Statements are prepared, bound, stepped or run, and reset
// before they are used again. Failures come back as values whose text is compared exactly, so a
// change in wording, in SQLite or in the wrapper, breaks them.
class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(dir_.join("t.db"));
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    // db_ starts without a connection and takes over the opened one by move, so the test body owns
    // it from here.
    db_ = std::move(*opened);
    ASSERT_FALSE(db_.exec("CREATE TABLE t (k text PRIMARY KEY, i integer, r real, n text)"));
  }

  // Declared before db_ so that the connection is destroyed first, while the directory object
  // still exists.
  TempDir dir_;
  Database db_;
};

TEST_F(SqliteTest, BoundValuesRoundTripExactly) {
  struct Case {
    std::string text;
    int64_t integer;
    double real;
  };
  // The length 8 is needed: built from the bare literal, the string would stop at the NUL and hold
  // just "nul". The integers are the two ends of the int64 range.
  const Case cases[] = {
      {std::string("nul\0byte", 8), std::numeric_limits<int64_t>::min(), -0.5},
      {"ünïcødé \u2028 'quote' \"dq\"; DROP TABLE t; --", std::numeric_limits<int64_t>::max(), 1e300},
      {"", 0, 0.1},
  };
  auto insert = Statement::prepare(db_, "INSERT INTO t (k, i, r, n) VALUES (?, ?, ?, ?)");
  ASSERT_TRUE(insert.ok()) << insert.error().text();
  for (const Case& c : cases) {
    // Parameters are numbered from 1, while the result columns read below are numbered from 0.
    insert->bindText(1, c.text).bindInt(2, c.integer).bindDouble(3, c.real).bindNull(4);
    ASSERT_FALSE(insert->run());
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // case depends on this.
    insert->reset();
  }

  auto select = Statement::prepare(db_, "SELECT k, i, r, n FROM t WHERE k = ?");
  ASSERT_TRUE(select.ok());
  EXPECT_EQ(select->columnCount(), 4);
  EXPECT_EQ(select->columnName(2), "r");
  for (const Case& c : cases) {
    select->reset();
    select->bindText(1, c.text);
    auto row = select->step();
    // A step has three outcomes: an error, a row (true) or the end of the rows (false). Both parts
    // are checked before any column is read.
    ASSERT_TRUE(row.ok() && *row) << "row for " << c.text;
    EXPECT_EQ(select->text(0), c.text);
    EXPECT_EQ(select->integer(1), c.integer);
    EXPECT_EQ(select->real(2), c.real);
    EXPECT_TRUE(select->isNull(3));
    EXPECT_FALSE(select->isNull(0));
    // NULL reads as empty text, the same as the stored "" of the third case, so isNull is what
    // tells them apart.
    EXPECT_EQ(select->text(3), "");
    // k is the primary key, so a second step must find no further row.
    auto done = select->step();
    ASSERT_TRUE(done.ok());
    EXPECT_FALSE(*done);
  }
  // The hostile text was data, not SQL: the table is still there with all rows.
  EXPECT_EQ(queryRows(db_, "SELECT count(*) FROM t"), (std::vector<std::vector<std::string>>{{"3"}}));
}

TEST_F(SqliteTest, FailuresCarrySqliteMessages) {
  auto bad = Statement::prepare(db_, "SELEC 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "near \"SELEC\": syntax error");

  // SQLite compiles just the first statement of a text. Refusing the rest keeps a second statement
  // from being dropped silently.
  auto twoStatements = Statement::prepare(db_, "SELECT 1; SELECT 2");
  ASSERT_FALSE(twoStatements.ok());
  EXPECT_EQ(twoStatements.error().text(), "sqlite: more than one statement in one prepare");

  auto trailing = Statement::prepare(db_, "SELECT 1;  \n");
  EXPECT_TRUE(trailing.ok()) << trailing.error().text();

  // A bind to a parameter that does not exist is reported by the next step.
  auto insert = Statement::prepare(db_, "INSERT INTO t (k) VALUES (?)");
  ASSERT_TRUE(insert.ok());
  // Binds are chained and so cannot return an error themselves. The failure is kept, and the step
  // then reports it without inserting "a".
  insert->bindText(1, "a").bindText(2, "no such parameter");
  auto step = insert->step();
  ASSERT_FALSE(step.ok());
  EXPECT_EQ(step.error().text(), "column index out of range");
  EXPECT_EQ(queryRows(db_, "SELECT count(*) FROM t")[0][0], "0");

  // The reset also clears the kept bind error, so the same statement can insert "a" now.
  insert->reset();
  insert->bindText(1, "a");
  ASSERT_FALSE(insert->run());
  insert->reset();
  insert->bindText(1, "a");
  base::Error duplicate = insert->run();
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(duplicate.text(), "UNIQUE constraint failed: t.k");

  base::Error execErr = db_.exec("INSERT INTO missing VALUES (1)");
  ASSERT_TRUE(execErr);
  EXPECT_EQ(execErr.text(), "no such table: missing");
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  {
    // Leaving the scope without a commit rolls back, so 'dropped' must be missing from the final
    // query.
    auto tx = Transaction::begin(db_);
    ASSERT_TRUE(tx.ok()) << tx.error().text();
    ASSERT_FALSE(db_.exec("INSERT INTO t (k) VALUES ('dropped')"));
  }  // no commit
  {
    auto tx = Transaction::begin(db_);
    ASSERT_TRUE(tx.ok());
    ASSERT_FALSE(db_.exec("INSERT INTO t (k) VALUES ('kept')"));
    ASSERT_FALSE(tx->commit());
    // A second commit is reported as an error. The object's destruction afterwards must not undo
    // the committed row.
    base::Error again = tx->commit();
    ASSERT_TRUE(again);
    EXPECT_EQ(again.text(), "sqlite: transaction is no longer active");
  }
  EXPECT_EQ(queryRows(db_, "SELECT k FROM t"), (std::vector<std::vector<std::string>>{{"kept"}}));

  // A transaction inside another fails to begin and leaves the outer one alone.
  auto outer = Transaction::begin(db_);
  ASSERT_TRUE(outer.ok());
  // The refusal is SQLite's own: it does not nest BEGIN.
  auto inner = Transaction::begin(db_);
  ASSERT_FALSE(inner.ok());
  EXPECT_EQ(inner.error().text(), "cannot start a transaction within a transaction");
}

TEST_F(SqliteTest, ChangesCountsRowsOfTheLatestWrite) {
  ASSERT_FALSE(db_.exec("INSERT INTO t (k, i) VALUES ('a', 1), ('b', 1), ('c', 2)"));
  auto update = Statement::prepare(db_, "UPDATE t SET n = 'x' WHERE i = ?");
  ASSERT_TRUE(update.ok());
  update->bindInt(1, 1);
  ASSERT_FALSE(update->run());
  // Rows a and b have i = 1, so 2 is expected. The insert before it touched three rows, which
  // shows that the count belongs to the update alone.
  EXPECT_EQ(db_.changes(), 2);
}

TEST_F(SqliteTest, ClosedConnectionFailsCleanly) {
  Database moved = std::move(db_);
  // After the move, db_ is an object without a connection: calls on it return errors, and moved
  // now owns the open one.
  EXPECT_FALSE(db_.isOpen());
  EXPECT_TRUE(db_.exec("SELECT 1"));
  EXPECT_FALSE(Statement::prepare(db_, "SELECT 1").ok());
  EXPECT_FALSE(moved.close());
  EXPECT_FALSE(moved.close());  // closing twice is fine
  base::Error err = moved.exec("SELECT 1");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "sqlite: database is closed");
}

TEST(SqliteOpenTest, UnopenablePathIsAnError) {
  TempDir dir;
  // The temporary stream is destroyed at the end of this statement, so the file is complete before
  // it is used as if it were a directory.
  std::ofstream(dir.join("file")) << "x";
  auto db = Database::open(dir.join("file") + "/t.db");
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().text(), "unable to open database file");
}

TEST(SqliteOpenTest, FileThatIsNotADatabaseFailsOnFirstUse) {
  TempDir dir;
  // The file must have content: SQLite takes an empty file for a new, empty database and would
  // report no error.
  std::ofstream(dir.join("junk.db")) << std::string(4096, 'j');
  auto db = Database::open(dir.join("junk.db"));
  ASSERT_TRUE(db.ok());  // SQLite reads the file lazily
  // Reading the schema table forces SQLite to look at the file's header, which is where the junk
  // is noticed.
  base::Error err = db->exec("SELECT count(*) FROM sqlite_master");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "file is not a database");
}

}  // namespace
}  // namespace devtools::sqlite
