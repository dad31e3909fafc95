// Running detected tasks: finding a task by its identifier, the extra
// environment a caller may add, the record of one run, and the runs that
// run_task, run_tests and the quality scan make. Only detected tasks run,
// always as a program and an argument vector in the task's directory.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/core/command_runner.h"
#include "devtools/core/job_state.h"
#include "devtools/core/services.h"
#include "devtools/workspace/project_component.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// Test tasks get an hour each, whatever the command time-out setting says.
inline constexpr std::chrono::seconds testTaskTimeout{3600};

// The task whose identifier is exactly `taskID`, or "task not found: %s".
base::Result<projectTask> findTask(const workspaceState& workspace, const std::string& taskID);

// A copy of an object whose values are all texts; the first other value
// fails with "environment variable %s must be a string" naming its key.
base::Result<std::map<std::string, std::string>> stringMap(const base::Json& values);

// The command's record ("path", "args", "dir", "exit_code", "stdout",
// "stderr", "duration_ms", "metadata", the optional ones left out when
// empty) with the task's "task_id", "name" and "kind".
base::Json commandResultMap(const projectTask& task, const commandResult& result);

// The task's component by identifier; when the workspace has none, an
// empty component rooted at the task's directory.
projectComponent taskComponent(const workspaceState& workspace, const projectTask& task);

// The executable the task's command resolves to for its component; "" when
// none is found.
std::string resolveTaskCommand(const loadedState& state, const workspaceState& workspace, const projectTask& task);

// A time limit in whole seconds; zero or less takes the setting
// "command_timeout_seconds". Limits beyond a century are cut to one, so
// that no value overflows the clock.
std::chrono::seconds taskTimeout(const loadedState& state, int64_t seconds);

// What run_tests asks of each test task.
struct testRunOptions {
  std::string filter;
  bool coverage = false;
  bool race = false;
};

// A test task's arguments under the options: for Go, "-race" (unless
// present) and "-coverprofile=coverage.out", each inserted right after the
// leading "test"; then the filter as the task's test runner takes a name
// pattern (withTestFilter: go's "-run", pytest's "-k", a script's runner's
// flag after "--", else "--" and the filter); then what makes the runner
// name each test (namingEachTest: go test's "-v").
std::vector<std::string> testTaskArguments(const projectTask& task, const std::string& language,
                                           const testRunOptions& options);

// One task run for run_task: the task's arguments and then `extraArgs`, in
// the task's directory with `extraEnv`. Fails with "task command is
// unavailable: %s" (and no result) when the command cannot be found; a
// failed run keeps its record beside the error. The record's streams keep
// what one answer can carry (the whole log has them all). A test task also
// gets what makes its runner name each test, and its record gains "tests"
// (testReportJson) when its output can be read.
base::WithError<std::optional<base::Json>> runTaskWork(const base::ContextPtr& ctx, const loadedState& state,
                                                       jobState& job, const workspaceState& workspace,
                                                       const projectTask& task,
                                                       const std::vector<std::string>& extraArgs,
                                                       const std::map<std::string, std::string>& extraEnv,
                                                       std::chrono::seconds timeout);

// One test task run with `args` and the test time limit: its record, with
// "error" added when the run failed. Its streams keep at most
// `maxOutputBytes` each (the whole log has them all).
struct testTaskRun {
  base::Json entry;
  bool failed = false;
};
testTaskRun runTestTask(const base::ContextPtr& ctx, jobState& job, const projectTask& task,
                        const std::string& executable, const std::vector<std::string>& args,
                        int64_t maxOutputBytes = answerOutputCap(1));

// The test tasks of the workspace in order; only those of `componentID`
// when it is not empty.
std::vector<projectTask> selectTestTasks(const workspaceState& workspace, const std::string& componentID);

// run_tests' job: every task in order, even after cancellation (each one
// left then fails at once with the cancellation error). The result holds
// "tasks" (each with "tests" when its output can be read), "total",
// "failed" and "passed", and "tests", the sum of the tasks' ones, when any
// task has them; with a failure the error is "%d test task(s) failed". The
// tasks' streams share what one answer can carry.
base::WithError<std::optional<base::Json>> runTestsWork(const base::ContextPtr& ctx, const loadedState& state,
                                                        jobState& job, const workspaceState& workspace,
                                                        const std::vector<projectTask>& tasks,
                                                        const testRunOptions& options);

}  // namespace devtools
