// The pieces of a task run that need no program: finding tasks, the extra
// environment, the run record and the test arguments.
#include <gtest/gtest.h>

#include "devtools/tasks/task_runs.h"

namespace devtools {
namespace {

projectTask goTest(std::vector<std::string> args) {
  return projectTask{.ID = "go:c:test", .Name = "Go test", .Kind = "test", .Command = "go", .Args = std::move(args)};
}

TEST(TestTaskArgumentsTest, GoInsertsAfterTheLeadingTestAndOthersTakeTheFilterTheirWay) {
  struct {
    std::string name;
    std::string language;
    std::string command;
    std::vector<std::string> args;
    testRunOptions options;
    std::vector<std::string> want;
  } cases[] = {
      {"nothing asked", "go", "go", {"test", "./..."}, {}, {"test", "-v", "./..."}},
      {"all three", "go", "go", {"test", "./..."}, {"TestX", true, true},
       {"test", "-v", "-run", "TestX", "-coverprofile=coverage.out", "-race", "./..."}},
      {"race already there", "go", "go", {"test", "-race", "./..."}, {"", false, true}, {"test", "-v", "-race", "./..."}},
      {"race task with coverage", "go", "go", {"test", "-race", "./..."}, {"", true, true},
       {"test", "-v", "-coverprofile=coverage.out", "-race", "./..."}},
      {"filter with spaces stays one argument", "go", "go", {"test", "./..."}, {"Test A|B", false, false},
       {"test", "-v", "-run", "Test A|B", "./..."}},
      {"pytest filter", "python", "python", {"-m", "pytest"}, {"test_one", true, true},
       {"-m", "pytest", "-k", "test_one"}},
      {"pytest node id", "python", "python", {"-m", "pytest"}, {"test_a.py::test_one", true, true},
       {"-m", "pytest", "--", "test_a.py::test_one"}},
      {"npm without filter ignores coverage and race", "javascript", "npm", {"run", "test"}, {"", true, true},
       {"run", "test"}},
      {"no arguments at all", "rust", "cargo", {}, {"f", false, false}, {"--", "f"}},
  };
  for (const auto& c : cases) {
    projectTask task = goTest(c.args);
    task.Command = c.command;
    EXPECT_EQ(testTaskArguments(task, c.language, c.options), c.want) << c.name;
  }
}

TEST(StringMapTest, CopiesTextsAndNamesTheFirstOtherValue) {
  auto ok = stringMap(base::Json::parse(R"({"A": "1", "B": "", "C": "x y"})"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (std::map<std::string, std::string>{{"A", "1"}, {"B", ""}, {"C", "x y"}}));
  for (const char* bad : {R"({"PORT": 8080})", R"({"A": "1", "PORT": null})", R"({"PORT": ["x"]})",
                          R"({"PORT": {"a": "b"}})", R"({"PORT": true})"}) {
    auto failed = stringMap(base::Json::parse(bad));
    ASSERT_FALSE(failed.ok()) << bad;
    EXPECT_EQ(failed.error().text(), "environment variable PORT must be a string");
  }
  EXPECT_TRUE(stringMap(base::Json(nullptr))->empty());
}

TEST(FindTaskTest, MatchesTheWholeIdentifierOnly) {
  workspaceState ws;
  ws.Tasks = {goTest({"test"}), projectTask{.ID = "go:c:test-race"}};
  EXPECT_EQ(findTask(ws, "go:c:test-race")->ID, "go:c:test-race");
  EXPECT_EQ(findTask(ws, "go:c:test")->ID, "go:c:test");
  for (const char* missing : {"go:c:tes", "go:c:test ", "", "GO:C:TEST"}) {
    auto found = findTask(ws, missing);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().text(), std::string("task not found: ") + missing);
  }
}

TEST(CommandResultMapTest, HoldsTheRunAndTheTask) {
  commandResult run;
  run.Path = "/usr/bin/go";
  run.Args = {"test", "./..."};
  run.Dir = "/w";
  run.ExitCode = 1;
  run.Stdout = "FAIL\n";
  run.DurationMS = 12;
  base::Json map = commandResultMap(goTest({"test"}), run);
  EXPECT_EQ(map, base::Json::parse(R"({"path": "/usr/bin/go", "args": ["test", "./..."], "dir": "/w",
      "exit_code": 1, "stdout": "FAIL\n", "duration_ms": 12, "task_id": "go:c:test", "name": "Go test",
      "kind": "test"})"));
  // Never filled: the args list is null, the empty outputs are left out.
  base::Json bare = commandResultMap(projectTask{.ID = "i", .Name = "n", .Kind = "k"}, commandResult{});
  EXPECT_EQ(bare, base::Json::parse(
                      R"({"path": "", "args": null, "exit_code": 0, "duration_ms": 0, "task_id": "i",
                          "name": "n", "kind": "k"})"));
}

}  // namespace
}  // namespace devtools
