// Answers of the developer tools process that carry what a chatty program
// printed, through the real bus: every one of them fits in a frame. A task
// that prints megabytes of characters JSON must escape is answered with its
// output cut and the truncation metadata, the job list stays small however
// much its jobs printed, and a job's whole log reads back through "logs" in
// pieces that each fit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "devtools/e2e/plugin_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2esupport::eventually;
using e2esupport::loadedPlugin;
using e2esupport::queryRows;
using e2esupport::textAt;

// The default target prints BYTES copies of the character CHAR (as tr reads
// it: '"' or an octal escape) on the stream MODE names.
constexpr const char* printingMakefile =
    "all:\n"
    "\t@case \"$(MODE)\" in \\\n"
    "\t  stdout) head -c $(BYTES) /dev/zero | tr '\\0' '$(CHAR)' ;; \\\n"
    "\t  stderr) head -c $(BYTES) /dev/zero | tr '\\0' '$(CHAR)' >&2 ;; \\\n"
    "\tesac\n";

constexpr int64_t mebibyte = 1024 * 1024;

class AnswerFramesE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::temp_directory_path() / ("devtools-frames-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(root_);
    fs::create_directories(project());
    std::ofstream(project() / "Makefile") << printingMakefile;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path project() const { return root_ / "project"; }
  fs::path dataDir() const { return root_ / "data"; }

  // Loads the project; the id of its make task ("" after a failure).
  std::string load(loadedPlugin& plugin) {
    host::CallOutcome loaded =
        plugin.load(base::Json::object({{"data_dir", dataDir().string()}, {"workspace_root", project().string()}}));
    EXPECT_FALSE(loaded.error) << loaded.error.text();
    return loaded.error ? "" : plugin.firstTaskID();
  }

  static base::Json printing(const std::string& taskID, const std::string& mode, const std::string& character,
                             int64_t bytes) {
    return base::Json::object(
        {{"task_id", taskID},
         {"args", base::Json::array({"MODE=" + mode, "CHAR=" + character, "BYTES=" + std::to_string(bytes)})}});
  }

  // Waits until the job's row is final, read from the database itself, so
  // that no answer of the process is needed to know it.
  bool rowFinished(const std::string& jobID) {
    const fs::path db = dataDir() / "developer-tools.db";
    return eventually(
        [&] {
          auto rows = queryRows(db, "SELECT status FROM developer_job_records WHERE id = '" + jobID + "'");
          return !rows.empty() && rows[0][0] != "queued" && rows[0][0] != "running";
        },
        120s);
  }

  fs::path root_;
};

TEST_F(AnswerFramesE2ETest, ASyncRunPrintingSixMiBIsAnsweredWithItsOutputCut) {
  loadedPlugin plugin;
  const std::string taskID = load(plugin);
  ASSERT_FALSE(taskID.empty());
  struct Case {
    std::string mode;
    std::string character;  // as tr reads it
    char printed;
  };
  // A quote doubles when escaped and doubles again inside the output text;
  // a control byte becomes \u0001, and \\u0001 in the output.
  for (const Case& c : {Case{"stdout", "\"", '"'}, Case{"stderr", "\\001", '\x01'}}) {
    SCOPED_TRACE(c.mode);
    host::CallOutcome out = plugin.tool("run_task", printing(taskID, c.mode, c.character, 6 * mebibyte));
    ASSERT_FALSE(out.error) << out.error.text();
    ASSERT_TRUE(host::toolSucceeded(out.result)) << out.result.dump().substr(0, 2000);
    const base::Json& data = out.result["data"];
    EXPECT_EQ(data["status"], "succeeded");
    const base::Json& result = data["result"];
    EXPECT_EQ(result["metadata"]["output_truncated"], true);
    const std::string stream = textAt(result, c.mode);
    const std::string marker = "[earlier output truncated]\n";
    ASSERT_GT(stream.size(), marker.size());
    EXPECT_EQ(stream.substr(0, marker.size()), marker);
    EXPECT_EQ(stream.find_first_not_of(c.printed, marker.size()), std::string::npos);
    EXPECT_EQ(static_cast<double>(stream.size() - marker.size()), result["metadata"]["max_output_bytes"]);
    // The log carried is the head of the whole one, which reads on from
    // the cursor.
    const std::string log = textAt(data, "log");
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(data["log_cursor"], static_cast<double>(log.size()));
    EXPECT_LE(data["log_cursor"].get<double>(), data["log_bytes"].get<double>());
    // The output text is the same result, indented.
    auto output = base::parseJson(textAt(out.result, "output"));
    ASSERT_TRUE(output.ok());
    EXPECT_EQ((*output)["result"]["metadata"], result["metadata"]);
  }
}

TEST_F(AnswerFramesE2ETest, TheJobListStaysSmallAfterJobsThatPrintedFiveMiBEach) {
  loadedPlugin plugin;
  const std::string taskID = load(plugin);
  ASSERT_FALSE(taskID.empty());
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    base::Json args = printing(taskID, "stdout", "\"", 5 * mebibyte);
    args["background"] = true;
    ids.push_back(textAt(plugin.data("run_task", args), "job_id"));
    ASSERT_FALSE(ids.back().empty());
    ASSERT_TRUE(rowFinished(ids.back()));
  }
  // Asked again and again: the list never turns into an error.
  for (int round = 0; round < 3; ++round) {
    host::CallOutcome listed = plugin.tool("manage_job", {{"action", "list"}});
    ASSERT_FALSE(listed.error) << listed.error.text();
    ASSERT_TRUE(host::toolSucceeded(listed.result));
    const base::Json& jobs = listed.result["data"]["jobs"];
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(textAt(jobs[0], "job_id"), ids[1]);
    EXPECT_EQ(textAt(jobs[1], "job_id"), ids[0]);
    for (const base::Json& job : jobs) {
      EXPECT_EQ(job["status"], "succeeded");
      EXPECT_FALSE(job.contains("log"));
      EXPECT_LT(job.dump().size(), 100'000u) << "a summary carried the job's output";
    }
  }
  // Each job's own snapshot still carries its result, cut to fit.
  for (const std::string& id : ids) {
    base::Json status = plugin.data("manage_job", {{"action", "status"}, {"job_id", id}});
    EXPECT_EQ(status["result"]["metadata"]["output_truncated"], true) << id;
  }
}

TEST_F(AnswerFramesE2ETest, TheWholeLogReadsBackThroughLogsInPiecesThatFit) {
  loadedPlugin plugin;
  const std::string taskID = load(plugin);
  ASSERT_FALSE(taskID.empty());
  const int64_t printed = 6 * mebibyte;
  plugin.data("configure_workspace", {{"settings", {{"max_log_bytes", 8 * mebibyte}}}});
  base::Json args = printing(taskID, "stdout", "\"", printed);
  args["background"] = true;
  const std::string id = textAt(plugin.data("run_task", args), "job_id");
  ASSERT_TRUE(rowFinished(id));

  std::string log;
  int pieces = 0;
  double total = -1;
  for (double cursor = 0; cursor != total && pieces < 100; ++pieces) {
    host::CallOutcome page = plugin.tool("manage_job", {{"action", "logs"}, {"job_id", id}, {"log_cursor", cursor}});
    ASSERT_FALSE(page.error) << "at " << cursor << ": " << page.error.text();
    const base::Json& data = page.result["data"];
    const std::string piece = textAt(data, "log");
    ASSERT_FALSE(piece.empty()) << "no progress at " << cursor;
    log += piece;
    cursor = data["log_cursor"].get<double>();
    total = data["log_bytes"].get<double>();
    EXPECT_EQ(cursor, static_cast<double>(log.size()));
  }
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(static_cast<double>(log.size()), total);
  // The run line, then every quote the task printed.
  const size_t runLine = log.find('\n');
  ASSERT_NE(runLine, std::string::npos);
  EXPECT_NE(log.substr(0, runLine).find("] run "), std::string::npos) << log.substr(0, runLine);
  EXPECT_NE(log.substr(0, runLine).find("make MODE=stdout"), std::string::npos) << log.substr(0, runLine);
  EXPECT_EQ(log.size() - runLine - 1, static_cast<size_t>(printed));
  EXPECT_EQ(log.find_first_not_of('"', runLine + 1), std::string::npos);
}

}  // namespace
