// Following a background job that a tool call started: the job snapshot is
// found in the tool result, then polled with the plug-in's "manage_job" tool
// ("wait" with a short bound, or "status" polling for plug-ins without
// "wait") until the job reaches a final status, showing its progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "host/console.h"
#include "host/host_session.h"

namespace host {

// The parts of a job snapshot the host looks at.
struct JobView {
  std::string id;
  std::string kind;
  std::string status;
  std::string phase;
  std::string message;
  int64_t progress = 0;
  int64_t total = 0;
  bool final = false;  // the status will not change again
};

// The job snapshot a ToolResult holds in "data", or as JSON text in
// "output": an object with a "job_id" (or "id") and a "status".
std::optional<base::Json> findJobSnapshot(const base::Json& toolResult);

JobView viewJob(const base::Json& snapshot);

// One progress line: with `bar`, a bar for terminals; otherwise plain text.
std::string renderJobProgress(const JobView& job, bool bar);

class JobFollower {
 public:
  struct Settings {
    std::chrono::seconds interval{2};         // longest "wait" per call, or pause between "status" calls
    std::chrono::nanoseconds callTimeout{0};  // per "manage_job" call; 0 for none
    // Shown every snapshot, the first one included, as it is seen.
    std::function<void(const base::Json& snapshot)> onSnapshot = {};
  };

  JobFollower(HostSession& session, Console& console, Settings settings);

  // Follows the job until its status is final and returns the last
  // snapshot; on failure returns the last snapshot seen with the error.
  base::WithError<base::Json> follow(const base::ContextPtr& ctx, base::Json snapshot);

 private:
  HostSession& session_;
  Console& console_;
  Settings settings_;
};

}  // namespace host
