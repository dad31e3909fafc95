// Perceptions into log notices, job snapshots into progress.
#include "mcp/notifications.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "host/job_follower.h"
#include "mcp/json_members.h"

namespace mcp {
namespace {

// Converts plug-in data into what the client is sent: perceptions become a level with a trimmed
// data object, and job snapshots become progress values that only rise. The order of this array is
// the severity scale, since logSeverity() returns the index.
constexpr std::array<std::string_view, 8> levels = {"debug", "info",     "notice", "warning",
                                                    "error", "critical", "alert",  "emergency"};

double number(const base::Json& v) { return v.is_number() && std::isfinite(v.get<double>()) ? v.get<double>() : 0; }

}  // namespace

int logSeverity(std::string_view level) {
  auto it = std::find(levels.begin(), levels.end(), level);
  return it == levels.end() ? -1 : static_cast<int>(it - levels.begin());
}

LogNotice perceptionNotice(const base::Json& perceptionParams) {
  const base::Json& message = member(perceptionParams, "message");
  const base::Json& raw = member(message, "raw_data");
  const base::Json& summary = member(raw, "summary");

  std::string text;
  // The first non-empty string wins, "text" before "content"; with neither, the notice still goes
  // out with an empty text.
  for (const char* key : {"text", "content"}) {
    if (const base::Json& t = member(message, key); t.is_string() && !t.get<std::string>().empty()) {
      text = t.get<std::string>();
      break;
    }
  }
  base::Json findings = base::Json::array();
  if (const base::Json& all = member(raw, "diagnostics"); all.is_array()) {
    for (size_t i = 0; i < all.size() && i < noticeFindingsLimit; ++i) findings.push_back(all[i]);
  }

  base::Json data = base::Json::object({{"text", text}, {"findings", std::move(findings)}});
  for (const char* key : {"event", "summary", "new_count", "resolved_count", "workspace_id"}) {
    if (const base::Json& v = member(raw, key); !v.is_null()) data[key] = v;
  }
  return {number(member(summary, "errors")) > 0 ? "warning" : "info", std::move(data)};
}

std::optional<base::Json> JobProgress::next(const base::Json& snapshot) {
  if (ended_) return std::nullopt;
  const host::JobView job = host::viewJob(snapshot);
  double value = 0;
  double total = 0;
  if (job.total > 0) {
    total = static_cast<double>(job.total);
    value = job.final ? total : std::clamp(static_cast<double>(job.progress), 0.0, total);
  } else if (job.final) {
    // Without a total, a running job reports 0 once; its final snapshot then gives 1 of 1. If 40
    // had been sent before the total vanished, the end is 41 of 41, still a rise.
    value = std::max(last_ + 1, 1.0);
    total = value;
  }
  if (job.final) ended_ = true;
  // With a total of 200, progress 50 is sent once and a repeat is dropped. If 200 went out while
  // the job was running, the final snapshot sends nothing, yet `ended_` is already set.
  if (last_ >= 0 && value <= last_) return std::nullopt;
  last_ = value;
  base::Json params = base::Json::object({{"progressToken", token_}, {"progress", value}});
  if (total > 0) params["total"] = total;
  params["message"] = host::renderJobProgress(job, false);
  return params;
}

}  // namespace mcp
