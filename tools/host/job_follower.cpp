// Job following: snapshot discovery, "manage_job" polling and progress text.
#include "host/job_follower.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "host/plugin_calls.h"
#include "base/saturated_integer.h"
#include "base/scope_exit.h"

namespace host {
namespace {

std::string textField(const base::Json& obj, std::string_view key) {
  auto it = obj.find(key);
  const auto* text = it != obj.end() ? it->get_ptr<const base::Json::string_t*>() : nullptr;
  return text != nullptr ? *text : std::string();
}

int64_t integerField(const base::Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  double v = it->get<double>();
  return std::isfinite(v) ? base::saturatedInteger(v) : 0;
}

bool isSnapshot(const base::Json& v) {
  if (!v.is_object() || textField(v, "status").empty()) return false;
  return !textField(v, "job_id").empty() || !textField(v, "id").empty();
}

constexpr int barWidth = 24;

}  // namespace

std::optional<base::Json> findJobSnapshot(const base::Json& toolResult) {
  if (!toolResult.is_object()) return std::nullopt;
  if (auto data = toolResult.find("data"); data != toolResult.end() && isSnapshot(*data)) return *data;
  std::string output = textField(toolResult, "output");
  if (output.empty()) return std::nullopt;
  auto parsed = base::parseJson(output);
  if (parsed.ok() && isSnapshot(*parsed)) return std::move(*parsed);
  return std::nullopt;
}

JobView viewJob(const base::Json& snapshot) {
  JobView v;
  if (!snapshot.is_object()) return v;
  v.id = textField(snapshot, "job_id");
  if (v.id.empty()) v.id = textField(snapshot, "id");
  v.kind = textField(snapshot, "kind");
  v.status = textField(snapshot, "status");
  v.phase = textField(snapshot, "phase");
  v.message = textField(snapshot, "message");
  v.progress = integerField(snapshot, "progress");
  v.total = integerField(snapshot, "total");
  // A cancelled job is still winding down until it completes.
  v.final = !textField(snapshot, "completed_at").empty() || v.status == "succeeded" || v.status == "failed" ||
            v.status == "interrupted" || (v.status == "cancelled" && v.phase == "cancelled");
  return v;
}

std::string renderJobProgress(const JobView& job, bool bar) {
  std::string out = fmt::format("job {}", job.id.substr(0, 8));
  if (!job.kind.empty()) out += fmt::format(" ({})", job.kind);
  int percent = -1;
  if (job.total > 0) {
    // In floating point: progress times 100 may not fit in 64 bits.
    const double share = static_cast<double>(job.progress) * 100.0 / static_cast<double>(job.total);
    percent = static_cast<int>(std::clamp(share, 0.0, 100.0));
  }
  if (bar && percent >= 0) {
    int filled = percent * barWidth / 100;
    out += fmt::format(" [{}{}] {:3d}%", std::string(static_cast<size_t>(filled), '#'),
                       std::string(static_cast<size_t>(barWidth - filled), '-'), percent);
  }
  out += " " + job.status;
  if (!bar && percent >= 0) out += fmt::format(" {}/{} ({}%)", job.progress, job.total, percent);
  if (!job.phase.empty() && job.phase != job.status) out += " " + job.phase;
  if (!job.message.empty()) out += ": " + job.message;
  return out;
}

JobFollower::JobFollower(HostSession& session, Console& console, Settings settings)
    : session_(session), console_(console), settings_(settings) {}

base::WithError<base::Json> JobFollower::follow(const base::ContextPtr& ctx, base::Json snapshot) {
  base::ScopeExit endProgress([this] { console_.endProgress(); });

  JobView view = viewJob(snapshot);
  console_.progress(renderJobProgress(view, console_.terminal()));
  if (settings_.onSnapshot) settings_.onSnapshot(snapshot);
  // "wait" answers as soon as the job ends, so it needs no pause between
  // calls; plug-ins without it are polled with "status".
  bool useWait = true;
  const std::chrono::nanoseconds timeout =
      settings_.callTimeout.count() > 0
          ? std::max<std::chrono::nanoseconds>(settings_.callTimeout, settings_.interval + std::chrono::seconds(10))
          : std::chrono::nanoseconds(0);
  while (!view.final) {
    if (ctx->done()) return {snapshot, ctx->err()};
    base::Json args = {{"action", useWait ? "wait" : "status"}, {"job_id", view.id}};
    if (useWait) args["wait_seconds"] = settings_.interval.count();
    CallOutcome out = executeTool(session_, ctx, "manage_job", args, timeout);
    if (out.error) return {snapshot, base::wrap(out.error, "manage_job")};
    if (!toolSucceeded(out.result)) {
      std::string err = toolErrorText(out.result);
      if (useWait && err.find("unsupported job action") != std::string::npos) {
        useWait = false;
        continue;
      }
      return {snapshot, base::errorf("manage_job: {}", err)};
    }
    auto next = findJobSnapshot(out.result);
    if (!next) return {snapshot, base::Error::make("manage_job: the answer holds no job snapshot")};
    snapshot = std::move(*next);
    view = viewJob(snapshot);
    console_.progress(renderJobProgress(view, console_.terminal()));
    if (settings_.onSnapshot) settings_.onSnapshot(snapshot);
    if (!useWait && !view.final) ctx->waitFor(settings_.interval);
  }
  return {snapshot, base::Error()};
}

}  // namespace host
