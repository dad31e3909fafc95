// The job manager's memory stays bounded: only the most recently finished
// jobs keep their log and result in memory, older ones read them back from
// their rows, and every answer stays what it was while the job held them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "devtools/core/job_manager.h"

namespace devtools {
namespace {

using namespace std::chrono_literals;

class JobMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void TearDown() override { close(); }

  void open() {
    dir_ = std::filesystem::temp_directory_path() / ("jobmem-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    auto store = openDeveloperStore(dir_.string());
    ASSERT_TRUE(store.ok()) << store.error().text();
    store_ = *store;
    workers_ = std::make_shared<jobWorkers>();
    // One at a time, so that jobs finish in the order they were started.
    jobs_ = jobManager::newJobManager(store_, 1, workers_);
  }
  void close() {
    if (jobs_) jobs_->shutdown();
    jobs_.reset();
    workers_.reset();
    if (store_) store_->close().ignore();
    std::filesystem::remove_all(dir_);
  }

  // Job `n`: some progress, a log of a few kilobytes naming it, and a result
  // of several kinds of values (none for every third job).
  std::shared_ptr<jobState> startNumbered(int n) {
    return jobs_->start("numbered", "ws", [n](const base::ContextPtr&, jobState& j) -> base::WithError<std::optional<base::Json>> {
      j.setProgress(n, 100, "job " + std::to_string(n));
      for (int line = 0; line < 40; line++) j.appendLog(logLine(n, line));
      if (n % 3 == 0) return {std::nullopt, base::Error::make("job " + std::to_string(n) + " failed")};
      return {base::Json::object({{"n", n}, {"name", "job " + std::to_string(n)}, {"ratio", n / 7.0},
                                  {"items", base::Json::array({n, "x", true, nullptr})}}),
              base::Error()};
    });
  }
  static std::string logLine(int n, int line) {
    return "job " + std::to_string(n) + " line " + std::to_string(line) + std::string(80, '.') + "\n";
  }

  // Starts jobs first..last-1 and waits until they and their workers ended.
  std::vector<std::shared_ptr<jobState>> runNumbered(int first, int last) {
    std::vector<std::shared_ptr<jobState>> started;
    for (int n = first; n < last; n++) started.push_back(startNumbered(n));
    for (const auto& job : started) EXPECT_TRUE(job->waitFinished(nullptr, base::Clock::now() + 30s));
    EXPECT_TRUE(workers_->waitUntil(base::Clock::now() + 30s));
    return started;
  }

  static size_t holdingDetail(const std::vector<std::shared_ptr<jobState>>& jobs) {
    size_t n = 0;
    for (const auto& job : jobs) n += job->holdsDetail() ? 1 : 0;
    return n;
  }

  static std::string wire(const base::Json& value) {
    auto text = base::encodeJson(value);
    return text.ok() ? *text : "unencodable: " + text.error().text();
  }

  // Every answer about the job: snapshots with and without log, from an
  // offset, through the manager's lookups.
  std::vector<std::string> answers(const std::shared_ptr<jobState>& job) {
    std::vector<std::string> out = {wire(job->snapshot(false, 0)), wire(job->snapshot(true, 0)),
                                    wire(job->snapshot(true, 1000))};
    auto stored = jobs_->storedSnapshot(job->id(), true, 17);
    out.push_back(stored.ok() ? wire(*stored) : stored.error().text());
    auto waited = jobs_->wait(job->id(), 1s);
    out.push_back(waited.ok() ? wire(*waited) : waited.error().text());
    return out;
  }

  std::filesystem::path dir_;
  std::shared_ptr<developerStore> store_;
  std::shared_ptr<jobWorkers> workers_;
  std::shared_ptr<jobManager> jobs_;
};

TEST_F(JobMemoryTest, OnlyTheMostRecentlyFinishedJobsKeepTheirDetail) {
  // A first wave small enough to keep everything: its answers are the
  // reference.
  auto early = runNumbered(0, 10);
  EXPECT_EQ(holdingDetail(early), early.size());
  std::vector<std::vector<std::string>> before;
  for (const auto& job : early) before.push_back(answers(job));
  std::vector<std::string> listBefore;
  for (const auto& snap : jobs_->snapshots("", 200)) listBefore.push_back(wire(snap));
  ASSERT_EQ(listBefore.size(), early.size());

  // A second wave pushes the first out of the window.
  auto late = runNumbered(10, 10 + static_cast<int>(jobsKeptWithDetail) + 5);
  EXPECT_EQ(holdingDetail(early), 0u);
  EXPECT_EQ(holdingDetail(late), jobsKeptWithDetail);
  for (size_t i = 0; i < late.size(); i++) EXPECT_EQ(late[i]->holdsDetail(), i >= 5) << i;

  // Nothing a client sees has changed.
  for (size_t i = 0; i < early.size(); i++) {
    EXPECT_EQ(answers(early[i]), before[i]) << i;
    std::string log = early[i]->snapshot(true, 0)["log"];
    std::string want;
    for (int line = 0; line < 40; line++) want += logLine(static_cast<int>(i), line);
    EXPECT_EQ(log, want) << i;
    EXPECT_EQ(early[i]->snapshot(false, 0).contains("result"), i % 3 != 0) << i;
  }
  auto list = jobs_->snapshots("", 200);
  ASSERT_EQ(list.size(), early.size() + late.size());
  // Newest first: the first wave closes the list.
  std::vector<std::string> listAfter;
  for (size_t i = late.size(); i < list.size(); i++) listAfter.push_back(wire(list[i]));
  EXPECT_EQ(listAfter, listBefore);
}

TEST_F(JobMemoryTest, JobsWhoseRowIsIncompleteKeepTheirDetail) {
  // The final save of jobs of this kind is refused.
  ASSERT_FALSE(store_->withConnection([](sqlite::Database& db) {
    return db.exec(
        "CREATE TEMP TRIGGER refuse_final BEFORE INSERT ON developer_job_records "
        "WHEN NEW.kind = 'unsaved' AND NEW.completed_at IS NOT NULL BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }));
  struct Case {
    std::string name;
    std::string kind;
    base::Json result;
  };
  const std::vector<Case> cases = {
      {"final save failed", "unsaved", base::Json::object({{"kept", true}})},
      {"result cannot be encoded", "numbered",
       base::Json::object({{"ratio", std::numeric_limits<double>::quiet_NaN()}})},
  };
  std::vector<std::shared_ptr<jobState>> kept;
  for (const auto& c : cases) {
    kept.push_back(jobs_->start(c.kind, "", [result = c.result](const base::ContextPtr&, jobState& j) -> base::WithError<std::optional<base::Json>> {
      j.appendLog("kept log\n");
      return {result, base::Error()};
    }));
  }
  auto others = runNumbered(0, static_cast<int>(jobsKeptWithDetail) + 4);
  EXPECT_EQ(holdingDetail(others), jobsKeptWithDetail);

  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(kept[i]->finished());
    EXPECT_TRUE(kept[i]->holdsDetail());
    auto snap = kept[i]->snapshot(true, 0);
    EXPECT_EQ(snap["status"], "succeeded");
    EXPECT_EQ(snap["log"], "kept log\n");
    ASSERT_TRUE(snap.contains("result"));
    EXPECT_EQ(wire(snap["result"]), wire(cases[i].result));
  }
  // The refused job's row still shows it running.
  EXPECT_EQ(store_->jobRecord(kept[0]->id())->Status, "running");
  EXPECT_TRUE(std::isnan(kept[1]->snapshot(false, 0)["result"]["ratio"].get<double>()));
}

TEST_F(JobMemoryTest, UnreadableRowsLeaveTheSummary) {
  struct Case {
    std::string name;
    std::function<void(developerStore&)> breakRows;
  };
  const std::vector<Case> cases = {
      {"rows deleted",
       [](developerStore& store) {
         ASSERT_FALSE(store.withConnection(
             [](sqlite::Database& db) { return db.exec("DELETE FROM developer_job_records"); }));
       }},
      {"store closed", [](developerStore& store) { ASSERT_FALSE(store.close()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    close();
    open();
    auto jobs = runNumbered(0, static_cast<int>(jobsKeptWithDetail) + 6);
    ASSERT_EQ(holdingDetail(jobs), jobsKeptWithDetail);
    std::vector<base::Json> before;
    for (const auto& job : jobs) before.push_back(job->snapshot(true, 0));

    c.breakRows(*store_);
    auto list = jobs_->snapshots("", 200);
    ASSERT_EQ(list.size(), jobs.size());
    for (size_t i = 0; i < jobs.size(); i++) {
      base::Json want = before[i];
      if (!jobs[i]->holdsDetail()) {
        // The summary alone: no result, an empty log.
        want.erase("result");
        want["log"] = "";
        want["log_cursor"] = 0.0;
        want["log_bytes"] = 0.0;
      }
      EXPECT_EQ(wire(jobs[i]->snapshot(true, 0)), wire(want)) << i;
      want.erase("log");
      want.erase("log_cursor");
      want.erase("log_bytes");
      // The list is newest first.
      EXPECT_EQ(wire(list[jobs.size() - 1 - i]), wire(want)) << i;
    }
  }
}

}  // namespace
}  // namespace devtools
