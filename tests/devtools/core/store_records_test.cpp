// The store's job rows, their JSON form, and the serialisation of the
// shared connection across threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "devtools/core/store.h"
#include "devtools/core/store_rows.h"
#include "store_fixture.h"

namespace devtools {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using storetest::openStore;
using storetest::queryRows;
using storetest::rawConnection;
using storetest::TempDir;

using StoreRecordsTest = storetest::storeTest;
using storetest::encoded;

// Whole records are compared with ==, so a field lost on the way through saveJobRecord and
// jobRecord fails here even if it is not named. The later list checks also count the row saved
// first.
TEST_F(StoreRecordsTest, JobRecordsRoundTripAndList) {
  developerJobRecord full;
  full.ID = "3f1c2f0e-0000-4000-8000-000000000001";
  full.Kind = "tests";
  full.WorkspaceID = "ws";
  full.Status = "failed";
  full.Phase = "failed";
  full.Progress = 3;
  full.Total = 7;
  full.Message = "ran";
  full.Log = "[10:00:00] go test\nok\n";
  full.ResultJSON = R"({"passed":false})";
  full.Error = "exit status 1";
  // The last argument is the part below a second. A tiny one, none and a half second together show
  // that the stored form neither rounds nor drops it.
  full.StartedAt = base::Time::fromUTC(2025, 1, 1, 10, 0, 0, 5);
  full.UpdatedAt = base::Time::fromUTC(2025, 1, 1, 10, 0, 1);
  full.CompletedAt = base::Time::fromUTC(2025, 1, 1, 10, 0, 2, 500000000);
  ASSERT_FALSE(store_->saveJobRecord(full));
  auto loaded = store_->jobRecord(full.ID);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(*loaded, full);

  // Saving again replaces the whole row, including clearing the completion.
  developerJobRecord again = full;
  // A save that skipped empty values would leave the old log and completion time in the row, and
  // the comparison below would fail.
  again.Status = "running";
  again.CompletedAt.reset();
  again.Log.clear();
  ASSERT_FALSE(store_->saveJobRecord(again));
  EXPECT_EQ(*store_->jobRecord(full.ID), again);

  // An unknown id is an error of its own kind, not an empty record, so callers can tell it from a
  // failed read.
  auto missing = store_->jobRecord("unknown");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(base::ErrorKind::notFound));

  // Even numbers become tasks and odd ones diagnostics, each started one second after the last.
  // The row saved above started a month earlier, so it is the oldest of all.
  for (int i = 0; i < 4; ++i) {
    developerJobRecord r;
    r.ID = "job-" + std::to_string(i);
    r.Kind = i % 2 == 0 ? "task" : "diagnostics";
    r.Status = "succeeded";
    r.StartedAt = base::Time::fromUTC(2025, 2, 1, 0, 0, i);
    r.UpdatedAt = r.StartedAt;
    ASSERT_FALSE(store_->saveJobRecord(r));
  }
  // A limit of 0 means no limit. Both tasks come back, latest start first: job-2 (second 2) before
  // job-0 (second 0).
  auto tasks = store_->jobRecords("task", 0);
  ASSERT_TRUE(tasks.ok());
  std::vector<std::string> ids;
  for (const auto& r : *tasks) ids.push_back(r.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"job-2", "job-0"}));
  // An empty kind matches rows of every kind, and the limit keeps the newest ones, here seconds 3
  // and 2.
  auto newest = store_->jobRecords("", 2);
  ASSERT_TRUE(newest.ok());
  ASSERT_EQ(newest->size(), 2u);
  EXPECT_EQ((*newest)[0].ID, "job-3");
  EXPECT_EQ((*newest)[1].ID, "job-2");
  // Four rows from the loop plus the first one make five; the second save under the same id
  // replaced its row and added none.
  EXPECT_EQ(store_->jobRecords("", 0)->size(), 5u);
}

// The text is compared exactly, so the order of the keys matters as much as which of them appear.
TEST_F(StoreRecordsTest, JobRecordJsonLeavesOutEmptyFields) {
  developerJobRecord bare;
  bare.ID = "j";
  bare.Kind = "task";
  bare.Status = "queued";
  // Set on purpose: the result must stay out of the JSON even when it is not empty.
  bare.ResultJSON = R"({"never":"shown"})";
  bare.StartedAt = base::Time::fromUTC(2025, 1, 1);
  bare.UpdatedAt = base::Time::fromUTC(2025, 1, 2);
  // The expected times go through the same local-time formatter, so the test does not depend on
  // the machine's time zone.
  const std::string started = base::formatRFC3339Local(bare.StartedAt);
  const std::string updated = base::formatRFC3339Local(bare.UpdatedAt);
  EXPECT_EQ(encoded(bare), R"({"id":"j","kind":"task","status":"queued","started_at":")" + started +
                               R"(","updated_at":")" + updated + R"("})");

  developerJobRecord full = bare;
  full.WorkspaceID = "w";
  full.Phase = "running";
  full.Progress = 1;
  full.Total = 4;
  full.Message = "m";
  // Angle brackets must come out as six-character escapes; the raw string below keeps the
  // backslashes literal.
  full.Log = "<log>";
  full.Error = "e";
  full.CompletedAt = base::Time::fromUTC(2025, 1, 3);
  EXPECT_EQ(encoded(full), R"({"id":"j","kind":"task","workspace_id":"w","status":"queued","phase":"running",)"
                           R"("progress":1,"total":4,"message":"m","log":"\u003clog\u003e","error":"e",)"
                           R"("started_at":")" + started + R"(","updated_at":")" + updated +
                               R"(","completed_at":")" + base::formatRFC3339Local(*full.CompletedAt) + R"("})");
  // The value form is checked beside the written text: numbers compare as doubles, and the result
  // is left out there too.
  EXPECT_EQ(toJson(full)["progress"], 1.0);
  EXPECT_FALSE(toJson(full).contains("result_json"));
}

// Threads only count what goes wrong; the expectations run on the main thread once all of them
// have ended.
TEST_F(StoreRecordsTest, ConnectionIsSerialisedAcrossThreads) {
  // Writers insert pairs inside one transaction each; readers on other
  // threads of the same store must never see half a pair.
  ASSERT_FALSE(store_->withConnection([](sqlite::Database& db) { return db.exec("CREATE TABLE pairs (n integer)"); }));
  constexpr int writers = 4;
  constexpr int pairsPerWriter = 50;
  std::atomic<int> oddCounts{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    // The writer's number is copied because the loop variable moves on while the thread runs. The
    // other locals are taken by reference, which holds only because the threads are joined before
    // the test returns.
    threads.emplace_back([&, w] {
      for (int i = 0; i < pairsPerWriter; ++i) {
        // A transaction does not hide its rows from statements on the same connection. Only
        // keeping both inserts and the commit inside one withConnection call stops a reader from
        // counting between them.
        base::Error err = store_->withConnection([&](sqlite::Database& db) -> base::Error {
          auto tx = sqlite::Transaction::begin(db);
          if (!tx.ok()) return tx.error();
          if (auto e = db.exec("INSERT INTO pairs VALUES (1)")) return e;
          if (auto e = db.exec("INSERT INTO pairs VALUES (2)")) return e;
          return tx->commit();
        });
        if (err) ++failures;
        if (store_->setSetting("writer_" + std::to_string(w), static_cast<double>(i))) ++failures;
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        base::Error err = store_->withConnection([&](sqlite::Database& db) -> base::Error {
          auto stmt = sqlite::Statement::prepare(db, "SELECT count(*) FROM pairs");
          if (!stmt.ok()) return stmt.error();
          auto row = stmt->step();
          if (!row.ok()) return row.error();
          // Rows are added two at a time, so an odd count means that a reader got in between the
          // inserts.
          if (stmt->integer(0) % 2 != 0) ++oddCounts;
          return {};
        });
        if (err) ++failures;
        (void)intSetting(store_, "writer_0", 0);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(oddCounts.load(), 0);
  // The last value each writer stores is 49. The fallback of -1 is never written, so a missing
  // setting cannot pass for a stored one.
  for (int w = 0; w < writers; ++w) {
    EXPECT_EQ(intSetting(store_, "writer_" + std::to_string(w), -1), pairsPerWriter - 1);
  }
  // A separate connection sees committed rows only: 2 * 4 * 50 = 400.
  sqlite::Database db = rawConnection(store_->dbPath());
  EXPECT_EQ(queryRows(db, "SELECT count(*) FROM pairs"), (Rows{{std::to_string(2 * writers * pairsPerWriter)}}));
}

}  // namespace
}  // namespace devtools
