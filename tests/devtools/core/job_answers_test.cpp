// Job answers within one frame, with a real store: however much a job's
// program printed, its snapshot, the pieces of its log and the job list each
// fit in the answer frame the bus allows, and the whole log still reads back
// piece by piece. A stored result that is not an object is never shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/core/answer_frame.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/job_store_fixture.h"
#include "devtools/core/manage_job_tool.h"
#include "pluginbus/frame.h"

namespace devtools {
namespace {

using namespace std::chrono_literals;
using devtoolstest::answerFrameBytes;

// Text that costs the most an answer can be made to pay per byte, mixed
// with quotes, line feeds, multi-byte characters and bytes that are not
// UTF-8.
std::string costlyText(size_t bytes) {
  const std::string unit = std::string(40, '\x01') + "\"\\\n<&\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\xff";
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  text.resize(bytes);
  return text;
}

class JobAnswersTest : public devtoolstest::jobStoreTest {
 protected:
  // A manage_job call that must succeed; its result.
  pluginsdk::ToolResult manage(const base::Json& args) {
    auto got = manageJob(base::background(), *jobs_, args);
    EXPECT_FALSE(got.error) << args << ": " << got.error.text();
    EXPECT_TRUE(got.value && got.value->Success) << args << ": " << (got.value ? got.value->Error : "no result");
    return got.value.value_or(pluginsdk::ToolResult{});
  }

  std::shared_ptr<jobState> finishedJob(jobWork work) {
    auto job = jobs_->start("task", "ws", std::move(work));
    EXPECT_TRUE(job->waitFinished(nullptr, base::Clock::now() + 60s));
    return job;
  }
};

TEST_F(JobAnswersTest, StoredResultsThatAreNotObjectsStayAbsent) {
  struct Case {
    std::string stored;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"[1,2]", false}, {"5", false},   {"\"text\"", false}, {"null", false},
      {"true", false},  {"{", false},   {"{\"n\":1}", true},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    developerJobRecord row;
    row.ID = "11111111-2222-4333-8444-55555555555" + std::to_string(i);
    row.Kind = "tests";
    row.Status = "succeeded";
    row.Phase = "complete";
    row.ResultJSON = cases[i].stored;
    row.StartedAt = base::Time::now();
    row.UpdatedAt = row.StartedAt;
    row.CompletedAt = row.StartedAt;
    ASSERT_FALSE(store_->saveJobRecord(row));
  }
  auto workers = std::make_shared<jobWorkers>();
  makeManager(16, workers);
  for (size_t i = 0; i < cases.size(); i++) {
    const std::string id = "11111111-2222-4333-8444-55555555555" + std::to_string(i);
    for (const std::string action : {"status", "logs", "wait"}) {
      pluginsdk::ToolResult got = manage({{"action", action}, {"job_id", id}});
      ASSERT_TRUE(got.Data) << action;
      EXPECT_EQ(got.Data->contains("result"), cases[i].shown) << action << " " << cases[i].stored << ": " << *got.Data;
    }
  }
  // Work that returns something other than an object shows no result
  // either, while it holds it and once only its row does.
  std::vector<std::shared_ptr<jobState>> jobs;
  for (size_t n = 0; n <= jobsKeptWithDetail; n++) {
    jobs.push_back(finishedJob([](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> {
      return {base::Json::array({1, 2}), base::Error()};
    }));
    EXPECT_FALSE(jobs.back()->snapshot(false, 0).contains("result"));
  }
  // The oldest gives up its detail once its successor's worker has noted
  // that it finished, which comes after a waiter learns that it did.
  ASSERT_TRUE(workers->waitUntil(base::Clock::now() + 30s));
  EXPECT_FALSE(jobs.front()->holdsDetail());
  EXPECT_FALSE(jobs.front()->snapshot(true, 0).contains("result"));
}

TEST_F(JobAnswersTest, LogPiecesFitAndTogetherAreTheWholeLog) {
  // No cap: the log holds everything, three times what one frame could.
  auto job = jobState::newJobState(nullptr, "task", "", 0);
  const std::string log = costlyText(4 * pluginbus::maxFrameBytes / maxTextByteCost);
  for (size_t at = 0; at < log.size(); at += 65536) job->appendLog(std::string_view(log).substr(at, 65536));

  std::string read;
  int pieces = 0;
  for (int64_t cursor = 0; cursor < static_cast<int64_t>(log.size()) && pieces < 100; pieces++) {
    base::Json snap = job->snapshot(true, cursor);
    pluginsdk::ToolResult answer = structuredResult(snap);
    ASSERT_TRUE(answer.Success);
    EXPECT_LE(answerFrameBytes(answer), pluginbus::maxFrameBytes) << "piece at " << cursor;
    const std::string piece = snap["log"].get<std::string>();
    ASSERT_FALSE(piece.empty()) << "no progress at " << cursor;
    read += piece;
    EXPECT_EQ(snap["log_cursor"], static_cast<double>(cursor) + static_cast<double>(piece.size()));
    EXPECT_EQ(snap["log_bytes"], static_cast<double>(log.size()));
    cursor = static_cast<int64_t>(snap["log_cursor"].get<double>());
  }
  EXPECT_GE(pieces, 4);
  EXPECT_TRUE(read == log) << "read " << read.size() << " of " << log.size() << " bytes";
  // From the end on there is nothing more, and the cursor stays.
  base::Json after = job->snapshot(true, static_cast<int64_t>(log.size()) + 5);
  EXPECT_EQ(after["log"], "");
  EXPECT_EQ(after["log_cursor"], static_cast<double>(log.size()));
}

TEST_F(JobAnswersTest, AResultTooLargeForAnAnswerIsCutOrLeftOut) {
  makeManager(16);
  // Texts too long to fit keep their newest part; every key stays.
  const std::string printed = costlyText(2 * pluginbus::maxFrameBytes / maxTextByteCost) + "the end";
  auto chatty = finishedJob([&](const base::ContextPtr&, jobState& j) -> base::WithError<std::optional<base::Json>> {
    j.appendLog(printed);
    return {base::Json::object({{"stdout", printed}, {"stderr", printed}, {"exit_code", 0}, {"task_id", "t"}}),
            base::Error()};
  });
  // Too many elements for any cut of texts to help: the result is left out.
  auto numerous = finishedJob([](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> {
    return {base::Json::object({{"items", std::vector<int>(3'000'000, 7)}}), base::Error()};
  });
  for (const auto& args : {base::Json::object({{"action", "wait"}, {"job_id", chatty->id()}}),
                           base::Json::object({{"action", "status"}, {"job_id", chatty->id()}}),
                           base::Json::object({{"action", "cancel"}, {"job_id", chatty->id()}})}) {
    pluginsdk::ToolResult got = manage(args);
    EXPECT_LE(answerFrameBytes(got), pluginbus::maxFrameBytes) << args;
    const base::Json& result = (*got.Data)["result"];
    EXPECT_EQ(result["exit_code"], 0) << args;
    EXPECT_EQ(result["task_id"], "t") << args;
    for (const char* stream : {"stdout", "stderr"}) {
      const std::string text = result[stream].get<std::string>();
      EXPECT_EQ(text.rfind("[earlier output truncated]\n", 0), 0u) << args << " " << stream;
      EXPECT_LT(text.size(), printed.size());
      EXPECT_EQ(text.substr(text.size() - 7), "the end");
    }
  }
  pluginsdk::ToolResult got = manage({{"action", "wait"}, {"job_id", numerous->id()}});
  EXPECT_LE(answerFrameBytes(got), pluginbus::maxFrameBytes);
  EXPECT_EQ((*got.Data)["status"], "succeeded");
  EXPECT_FALSE(got.Data->contains("result"));
}

TEST_F(JobAnswersTest, TheLongestListFitsWhateverItsJobsPrinted) {
  makeManager(16);
  // Each job's result and error are as costly as they can be made: the
  // failure detail a command run gives is its output's last 8000 bytes.
  const std::string printed = costlyText(40'000);
  const std::string error = "command failed with exit code 1: " + costlyText(8000);
  std::vector<std::shared_ptr<jobState>> chatty;
  for (int64_t n = 0; n < maxListedJobs; n++) {
    chatty.push_back(
        jobs_->start("task", "ws", [&](const base::ContextPtr&, jobState& j) -> base::WithError<std::optional<base::Json>> {
          j.setProgress(1, 1, printed);
          return {base::Json::object({{"stdout", printed}}), base::Error::make(error)};
        }));
  }
  for (const auto& job : chatty) ASSERT_TRUE(job->waitFinished(nullptr, base::Clock::now() + 60s));
  auto quiet = finishedJob([](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> {
    return {base::Json::object({{"passed", 3}}), base::Error()};
  });
  pluginsdk::ToolResult listed = manage({{"action", "list"}, {"limit", maxListedJobs}});
  EXPECT_LE(answerFrameBytes(listed), pluginbus::maxFrameBytes);
  const base::Json& jobs = (*listed.Data)["jobs"];
  ASSERT_EQ(jobs.size(), static_cast<size_t>(maxListedJobs));
  // The quiet job is the newest, with its whole result.
  EXPECT_EQ(jobs[0]["job_id"], quiet->id());
  EXPECT_EQ(jobs[0]["result"], base::Json::object({{"passed", 3}}));
  for (size_t i = 1; i < jobs.size(); i++) {
    const base::Json& job = jobs[i];
    EXPECT_EQ(job["status"], "failed");
    EXPECT_FALSE(job.contains("result"));
    const std::string shownError = job["error"].get<std::string>();
    const std::string shownMessage = job["message"].get<std::string>();
    EXPECT_FALSE(shownError.empty());
    EXPECT_EQ(error.substr(0, shownError.size()), shownError);
    EXPECT_EQ(printed.substr(0, shownMessage.size()), shownMessage);
  }
  // Each job's own snapshot still tells everything.
  base::Json status = *manage({{"action", "status"}, {"job_id", jobs[1]["job_id"]}}).Data;
  EXPECT_EQ(status["error"], error);
  EXPECT_EQ(status["result"]["stdout"], printed);
}

}  // namespace
}  // namespace devtools
