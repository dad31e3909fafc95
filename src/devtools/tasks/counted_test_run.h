// A test task's run whose output is read for its tests: the reader sees far
// more of each stream than the run's record keeps for the answer, so that a
// long run is still counted from its first line.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "devtools/core/bounded_buffer.h"
#include "devtools/core/command_runner.h"
#include "devtools/core/job_log.h"
#include "devtools/tasks/test_report.h"
#include "devtools/workspace/project_component.h"

namespace devtools {

// How much of each stream the reader of a test run sees.
inline constexpr int64_t testOutputReadBytes = defaultMaxOutputBytes;

struct countedRun {
  base::WithError<commandResult> run;
  std::optional<testReport> tests;  // absent when the output is in no form a reader knows
};

// Runs `executable` with `args` for `task` in its directory as runCommand
// does, then reads its tests with the reader of the task's runner (paths
// relative to `workspaceRoot`). The record's streams keep at most
// `maxOutputBytes` each, marked truncated as runCommand marks them.
countedRun runCountingTests(const base::ContextPtr& ctx, jobLog& job, const projectTask& task,
                            const std::string& workspaceRoot, const std::string& executable,
                            const std::vector<std::string>& args, const std::map<std::string, std::string>* env,
                            std::chrono::nanoseconds timeout, int64_t maxOutputBytes);

// `result`'s streams cut to their newest `maxOutputBytes` each, as the
// command runner cuts them; the metadata says so when anything was cut.
void fitOutput(commandResult& result, int64_t maxOutputBytes);

}  // namespace devtools
