// Test runs whose programs print megabytes that JSON must escape: the
// run_tests answer fits in one frame of the bus, the tasks sharing what it
// can carry, each run's output cut with the truncation metadata. (A single
// run_task and the job list go through the real process in the end-to-end
// answer frame tests.)
#include <gtest/gtest.h>

#include <string>

#include "devtools/core/answer_frame.h"
#include "devtools/core/command_runner.h"
#include "devtools/tasks/task_fixture.h"
#include "pluginbus/frame.h"

namespace taskstest {
namespace {

using devtoolstest::answerFrameBytes;

// A test script that prints six mebibytes of control bytes on both streams
// and fails.
const char* chattyFailingScript =
    "const chunk = Buffer.alloc(1024 * 1024, 1);\n"
    "for (let i = 0; i < 6; i++) { process.stdout.write(chunk); process.stderr.write(chunk); }\n"
    "process.exitCode = 1;\n";

class taskAnswersTest : public taskToolsTest {
 protected:
  // The tool's whole result, as the SDK sends it.
  pluginsdk::ToolResult execute(const std::string& tool, const base::Json& args) {
    auto outcome = app_->Execute(base::background(), tool, args);
    EXPECT_FALSE(outcome.error) << tool << ": " << outcome.error.text();
    EXPECT_TRUE(outcome.value && outcome.value->Success) << tool;
    return outcome.value.value_or(pluginsdk::ToolResult{});
  }
};

// What the stream kept: the marker line, then the newest `cap` bytes, all
// of them the character printed.
void expectCut(const base::Json& run, const std::string& stream, char printed, int64_t cap) {
  const std::string marker = "[earlier output truncated]\n";
  ASSERT_TRUE(run.contains(stream)) << stream;
  const std::string text = run[stream].get<std::string>();
  EXPECT_EQ(text.substr(0, marker.size()), marker) << stream;
  EXPECT_EQ(text.size(), marker.size() + static_cast<size_t>(cap)) << stream;
  EXPECT_EQ(text.find_first_not_of(printed, marker.size()), std::string::npos) << stream;
  EXPECT_EQ(run["metadata"], base::Json::object({{"output_truncated", true}, {"max_output_bytes", cap}}));
}

TEST_F(taskAnswersTest, ChattyTestTasksShareOneAnswer) {
  for (const char* dir : {"a", "b", "c"}) {
    write(std::string(dir) + "/package.json", R"({"name": "x", "private": true, "scripts": {"test": "node print.js"}})");
    write(std::string(dir) + "/print.js", chattyFailingScript);
  }
  load();
  pluginsdk::ToolResult ran = execute("run_tests", base::Json::object());
  EXPECT_LE(answerFrameBytes(ran), pluginbus::maxFrameBytes);
  ASSERT_TRUE(ran.Data);
  const base::Json& result = (*ran.Data)["result"];
  EXPECT_EQ(result["failed"], 3.0);
  ASSERT_EQ(result["tasks"].size(), 3u);
  for (const base::Json& run : result["tasks"]) {
    expectCut(run, "stdout", '\x01', devtools::answerOutputCap(3));
    expectCut(run, "stderr", '\x01', devtools::answerOutputCap(3));
    EXPECT_EQ(run["error"].get<std::string>().rfind("command failed with exit code 1: ", 0), 0u);
  }
}

}  // namespace
}  // namespace taskstest
