// The one way the application runs an external program: an argument vector
// (never a shell), a working directory, the inherited environment plus extra
// variables, a time-out, a process group of its own killed as a whole on
// time-out or cancellation, and both output streams kept (newest bytes up to
// a cap) and streamed into a job's log.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/core/job_log.h"

namespace devtools {

// Time-out used when none (zero or less) is given: 20 minutes.
inline constexpr std::chrono::seconds defaultCommandTimeout{1200};

// The outcome of one run.
struct commandResult {
  std::string Path;               // the program as the caller named it
  std::vector<std::string> Args;  // without the program
  std::string Dir;
  // Exit status; -1 when ended by a signal; 0 when it never started.
  int ExitCode = 0;
  std::string Stdout;
  std::string Stderr;
  int64_t DurationMS = 0;  // start to end of waiting, truncated
  // {"output_truncated": true, "max_output_bytes": cap} when either stream
  // lost bytes; absent otherwise.
  std::optional<base::Json> Metadata;
};

// "path", "args" (null when empty), "dir", "exit_code", "stdout", "stderr",
// "duration_ms", "metadata"; empty texts and absent metadata left out.
void writeJson(base::JsonWriter& w, const commandResult& result);

// The output cap for runs whose results a tool answers with, `runs` of
// them in one answer: whatever bytes the programs print, both streams of
// all of them together cost at most half an answer, which leaves the rest
// to a job's log and summary.
int64_t answerOutputCap(size_t runs);

// The command as one line for logs and messages: elements holding a space,
// tab, line feed or double quote are quoted as Go's %q does; the rest stay
// as they are.
std::string compactCommand(const std::string& program, const std::vector<std::string>& args);

// Runs `program` with `args` and blocks until it has exited and both output
// streams are drained (or, once `ctx` or the time-out ended, at most a short
// grace after the kill). `job` may be null; it receives the line
// "run <command>" and then the output, standard error lines prefixed
// "[stderr] ". A time-out or cap of zero or less takes the default.
//
// Errors: "command path is required" (nothing started, empty result);
// "command timed out after <duration>: <command>"; "context canceled" when
// `ctx` ended; "command failed with exit code <n>: <detail>" when the program
// could not start or ended unsuccessfully. The result is filled in every
// other case.
base::WithError<commandResult> runCommand(const base::ContextPtr& ctx, jobLog* job, const std::string& program,
                                          const std::vector<std::string>& args, const std::string& dir,
                                          const std::map<std::string, std::string>* extraEnv,
                                          std::chrono::nanoseconds timeout, int64_t maxOutputBytes);

}  // namespace devtools
