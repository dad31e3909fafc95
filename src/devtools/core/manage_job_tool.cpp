// manage_job: one action per call, results built with structuredResult.
#include "devtools/core/manage_job_tool.h"

#include <algorithm>

#include "base/log.h"
#include "devtools/core/argument_readers.h"

namespace devtools {
namespace {

pluginsdk::ToolOutcome fail(base::Error err) { return {std::nullopt, std::move(err)}; }

pluginsdk::ToolOutcome answer(const base::Result<base::Json>& snapshot) {
  if (!snapshot.ok()) return fail(snapshot.error());
  return {structuredResult(*snapshot), base::Error()};
}

}  // namespace

pluginsdk::ToolOutcome manageJob(const base::ContextPtr& /*ctx*/, jobManager& jobs, const base::Json& args) {
  std::string action = stringValue(args, "action", "list");
  std::string id = stringValue(args, "job_id", "");

  if (action == "list") {
    std::vector<base::Json> snaps = jobs.snapshots(stringValue(args, "kind", ""), intValue(args, "limit", 50));
    // A list never filled is written as null.
    base::Json list = snaps.empty() ? base::Json(nullptr) : base::Json(snaps);
    return {structuredResult(base::Json::object({{"jobs", std::move(list)}})), base::Error()};
  }
  if (action == "cancel") {
    auto job = jobs.get(id);
    if (!job) return fail(base::errorf("running job not found: {}", id));
    job->cancelJob();
    return {structuredResult(job->snapshot(true, 0)), base::Error()};
  }
  if (action == "status" || action == "wait" || action == "logs") {
    if (id.empty()) return fail(base::Error::make("job_id is required"));
    if (action == "status") return answer(jobs.storedSnapshot(id, false, 0));
    if (action == "wait") {
      int64_t seconds = intValue(args, "wait_seconds", 10);
      // Saturate before converting: the wait is capped at 30 seconds anyway.
      seconds = std::clamp<int64_t>(seconds, -1, 3600);
      return answer(jobs.wait(id, std::chrono::seconds(seconds)));
    }
    return answer(jobs.storedSnapshot(id, true, intValue(args, "log_cursor", 0)));
  }
  return fail(base::errorf("unsupported job action {}", base::quote(action)));
}

}  // namespace devtools
