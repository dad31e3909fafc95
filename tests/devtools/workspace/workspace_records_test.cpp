// The workspace table: one row per workspace id, and its JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/core/store.h"
#include "devtools/core/store_rows.h"
#include "devtools/workspace/workspace_records.h"
#include "devtools/core/store_fixture.h"

namespace devtools {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using storetest::queryRows;
using storetest::rawConnection;

using WorkspaceRecordsTest = storetest::storeTest;
using storetest::encoded;

TEST_F(WorkspaceRecordsTest, SaveWorkspaceTwiceLeavesOneRowWithTheSecondValues) {
  // saveWorkspace returns a value that tests false on success, so ASSERT_FALSE means the save
  // worked. This first save creates the row that the second one must overwrite.
  ASSERT_FALSE(saveWorkspace(*store_, "w1", "/src/app", 1, R"({"generation":1})"));
  auto first = workspaceRecordByID(*store_, "w1");
  ASSERT_TRUE(first.ok()) << first.error().text();

  // Taken between the two saves, as a lower bound for the second time stamp. The checks use
  // "greater or equal" because both readings may fall on the same clock value.
  const base::Time beforeSecond = base::Time::now();
  // The new root differs from the old one only in case, and the update must keep the new spelling.
  ASSERT_FALSE(saveWorkspace(*store_, "w1", "/src/App", 2, R"({"generation":2})"));
  auto second = workspaceRecordByID(*store_, "w1");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->Root, "/src/App");
  EXPECT_EQ(second->Generation, 2);
  EXPECT_EQ(second->DetectionJSON, R"({"generation":2})");
  EXPECT_GE(second->LastOpenedAt, beforeSecond);
  EXPECT_GE(second->LastOpenedAt, first->LastOpenedAt);
  EXPECT_EQ(second->LastModifiedAt, second->LastOpenedAt);

  // A separate connection reads the table directly, without the record code, and shows that a
  // single row is left. The values come back as text, hence "2".
  sqlite::Database db = rawConnection(store_->dbPath());
  EXPECT_EQ(queryRows(db, "SELECT id, generation FROM workspace_records"), (Rows{{"w1", "2"}}));
  // The stored times are the database text form.
  for (const auto& row : queryRows(db, "SELECT last_opened_at, last_modified_at FROM workspace_records")) {
    EXPECT_EQ(row[0], base::formatDatabaseTime(second->LastOpenedAt));
    EXPECT_EQ(row[1], row[0]);
  }

  // Roots are unique: another id may not claim the same root.
  EXPECT_TRUE(saveWorkspace(*store_, "w2", "/src/App", 1, "{}"));

  auto missing = workspaceRecordByID(*store_, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(base::ErrorKind::notFound));
  EXPECT_EQ(missing.error().text(), "record not found");
}

TEST_F(WorkspaceRecordsTest, WorkspaceRecordJsonHasNoDetection) {
  ASSERT_FALSE(saveWorkspace(*store_, "w", "/r", 5, R"({"big":"detection"})"));
  auto record = workspaceRecordByID(*store_, "w");
  ASSERT_TRUE(record.ok());
  // One save sets both times to the same value, so a single formatted string serves for both keys.
  // The detection JSON is stored with the row, but the exact comparison shows that it is left out
  // of the encoded record.
  const std::string at = base::formatRFC3339Local(record->LastOpenedAt);
  EXPECT_EQ(encoded(*record), R"({"id":"w","root":"/r","generation":5,"last_opened_at":")" + at +
                                  R"(","last_modified_at":")" + at + R"("})");
}

}  // namespace
}  // namespace devtools
