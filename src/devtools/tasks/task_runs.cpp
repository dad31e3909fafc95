// Task and test runs: only detected tasks, resolved for their component and
// run through the command runner inside a job.
#include "devtools/tasks/task_runs.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "devtools/core/setting_keys.h"
#include "devtools/diagnostics/checker_runners.h"
#include "devtools/tasks/counted_test_run.h"
#include "devtools/tasks/test_runners.h"

namespace devtools {
namespace {

// A century: far beyond any run, and far from the clock's limits.
constexpr int64_t longestTimeoutSeconds = int64_t{100} * 365 * 24 * 3600;

// Replaces the leading argument (the "test" of go test) by "test" and
// `inserted`, keeping the rest after them.
void insertAfterTest(std::vector<std::string>& args, std::initializer_list<std::string> inserted) {
  if (!args.empty()) args.erase(args.begin());
  std::vector<std::string> head{"test"};
  head.insert(head.end(), inserted);
  args.insert(args.begin(), head.begin(), head.end());
}

// The record of a test run with its tests, when they could be read.
base::Json countedResultMap(const projectTask& task, const countedRun& counted) {
  base::Json map = commandResultMap(task, counted.run.value);
  if (counted.tests) map["tests"] = testReportJson(*counted.tests);
  return map;
}

}  // namespace

base::Result<projectTask> findTask(const workspaceState& workspace, const std::string& taskID) {
  for (const projectTask& task : workspace.Tasks) {
    if (task.ID == taskID) return task;
  }
  return base::errorf("task not found: {}", taskID);
}

base::Result<std::map<std::string, std::string>> stringMap(const base::Json& values) {
  std::map<std::string, std::string> copied;
  if (!values.is_object()) return copied;
  for (const auto& [name, value] : values.items()) {
    if (!value.is_string()) return base::errorf("environment variable {} must be a string", name);
    copied[name] = value.get<std::string>();
  }
  return copied;
}

base::Json commandResultMap(const projectTask& task, const commandResult& result) {
  base::Json map = base::Json::object();
  if (auto record = base::recordJson(result); record.ok()) {
    if (auto generic = base::embeddedRecordValue(*record); generic.ok() && generic->is_object()) {
      map = std::move(*generic);
    }
  }
  map["task_id"] = task.ID;
  map["name"] = task.Name;
  map["kind"] = task.Kind;
  return map;
}

projectComponent taskComponent(const workspaceState& workspace, const projectTask& task) {
  for (const projectComponent& component : workspace.Components) {
    if (component.ID == task.ComponentID) return component;
  }
  projectComponent bare;
  bare.Root = task.Dir;
  return bare;
}

std::string resolveTaskCommand(const loadedState& state, const workspaceState& workspace, const projectTask& task) {
  return resolveWorkspaceCommand(state, task.Command, taskComponent(workspace, task));
}

std::chrono::seconds taskTimeout(const loadedState& state, int64_t seconds) {
  if (seconds <= 0) seconds = readSetting(state.store, settings::commandTimeoutSeconds);
  if (seconds <= 0) seconds = defaultCommandTimeout.count();
  return std::chrono::seconds(std::min(seconds, longestTimeoutSeconds));
}

std::vector<std::string> testTaskArguments(const projectTask& task, const std::string& language,
                                           const testRunOptions& options) {
  std::vector<std::string> args = task.Args;
  if (language == "go") {
    if (options.race && std::find(args.begin(), args.end(), "-race") == args.end()) insertAfterTest(args, {"-race"});
    if (options.coverage) insertAfterTest(args, {"-coverprofile=coverage.out"});
  }
  if (!options.filter.empty()) args = withTestFilter(task, std::move(args), options.filter);
  return namingEachTest(task, std::move(args));
}

base::WithError<std::optional<base::Json>> runTaskWork(const base::ContextPtr& ctx, const loadedState& state,
                                                       jobState& job, const workspaceState& workspace,
                                                       const projectTask& task,
                                                       const std::vector<std::string>& extraArgs,
                                                       const std::map<std::string, std::string>& extraEnv,
                                                       std::chrono::seconds timeout) {
  const std::string executable = resolveTaskCommand(state, workspace, task);
  if (executable.empty()) return {std::nullopt, base::errorf("task command is unavailable: {}", task.Command)};
  std::vector<std::string> args = task.Args;
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  if (task.Kind == "test") {
    countedRun counted = runCountingTests(ctx, job, task, workspace.Root, executable, namingEachTest(task, args),
                                          &extraEnv, timeout, answerOutputCap(1));
    return {countedResultMap(task, counted), counted.run.error};
  }
  base::WithError<commandResult> run =
      runCommand(ctx, &job, executable, args, task.Dir, &extraEnv, timeout, answerOutputCap(1));
  return {commandResultMap(task, run.value), run.error};
}

testTaskRun runTestTask(const base::ContextPtr& ctx, jobState& job, const projectTask& task,
                        const std::string& executable, const std::vector<std::string>& args,
                        int64_t maxOutputBytes) {
  base::WithError<commandResult> run =
      runCommand(ctx, &job, executable, args, task.Dir, nullptr, testTaskTimeout, maxOutputBytes);
  testTaskRun outcome{commandResultMap(task, run.value), static_cast<bool>(run.error)};
  if (run.error) outcome.entry["error"] = run.error.text();
  return outcome;
}

std::vector<projectTask> selectTestTasks(const workspaceState& workspace, const std::string& componentID) {
  std::vector<projectTask> selected;
  for (const projectTask& task : workspace.Tasks) {
    if (task.Kind != "test") continue;
    if (!componentID.empty() && task.ComponentID != componentID) continue;
    selected.push_back(task);
  }
  return selected;
}

base::WithError<std::optional<base::Json>> runTestsWork(const base::ContextPtr& ctx, const loadedState& state,
                                                        jobState& job, const workspaceState& workspace,
                                                        const std::vector<projectTask>& tasks,
                                                        const testRunOptions& options) {
  const auto total = static_cast<int64_t>(tasks.size());
  job.setProgress(0, total, "Running project tests");
  base::Json entries = base::Json::array();
  int64_t failed = 0;
  testReport tests;
  bool anyTests = false;
  for (size_t i = 0; i < tasks.size(); i++) {
    const projectTask& task = tasks[i];
    const projectComponent component = taskComponent(workspace, task);
    const std::string executable = resolveWorkspaceCommand(state, task.Command, component);
    if (executable.empty()) {
      entries.push_back(base::Json::object({{"task_id", task.ID}, {"error", "command unavailable: " + task.Command}}));
      failed++;
      continue;
    }
    countedRun counted =
        runCountingTests(ctx, job, task, workspace.Root, executable, testTaskArguments(task, component.Language, options),
                         nullptr, testTaskTimeout, answerOutputCap(tasks.size()));
    base::Json entry = countedResultMap(task, counted);
    if (counted.run.error) {
      entry["error"] = counted.run.error.text();
      failed++;
    }
    if (counted.tests) {
      tests.add(*counted.tests);
      anyTests = true;
    }
    entries.push_back(std::move(entry));
    const auto handled = static_cast<int64_t>(i + 1);
    job.setProgress(handled, total, fmt::format("Completed {} of {} test tasks", handled, total));
  }
  base::Json result = base::Json::object({{"tasks", entries.empty() ? base::Json(nullptr) : std::move(entries)},
                                          {"total", static_cast<double>(total)},
                                          {"failed", static_cast<double>(failed)},
                                          {"passed", static_cast<double>(total - failed)}});
  if (anyTests) result["tests"] = testReportJson(tests);
  if (failed > 0) return {std::move(result), base::errorf("{} test task(s) failed", failed)};
  return {std::move(result), base::Error()};
}

}  // namespace devtools
