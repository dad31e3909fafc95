// A plug-in played by a test, behind the MCP server: its tool calls wait
// until the test answers them (or they are cancelled), and its jobs show the
// snapshots the test gives, so that orderings can be shown exactly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/job_follower.h"
#include "mcp/tool_backend.h"

namespace mcptest {

using namespace std::chrono_literals;

// A plug-in whose tool calls wait until released (or cancelled), and whose
// jobs show the snapshots given to it.
class PlayedPlugin : public mcp::ToolBackend {
 public:
  host::CallOutcome executeTool(const base::ContextPtr& ctx, const std::string& name,
                                const base::Json& args) override {
    std::unique_lock lock(mu_);
    calls_.push_back({name, args});
    changed_.notify_all();
    base::DoneRegistration wake = ctx->onDone([this] {
      std::lock_guard l(mu_);
      changed_.notify_all();
    });
    changed_.wait(lock, [&] { return !answers_.empty() || ctx->done(); });
    if (ctx->done()) {
      cancelled_++;
      changed_.notify_all();
      return {base::Json(), ctx->err()};
    }
    host::CallOutcome out = answers_.front();
    answers_.pop_front();
    return out;
  }

  base::WithError<base::Json> followJob(const base::ContextPtr& ctx, base::Json snapshot,
                                        const mcp::SnapshotObserver& onSnapshot) override {
    onSnapshot(snapshot);
    for (const base::Json& next : jobSnapshots) {
      if (ctx->done()) return {snapshot, ctx->err()};
      snapshot = next;
      onSnapshot(snapshot);
    }
    // A job that never ends waits for the call's end.
    if (!host::viewJob(snapshot).final) {
      ctx->wait();
      return {snapshot, ctx->err()};
    }
    return {snapshot, {}};
  }

  void cancelJob(const std::string& jobID) override {
    std::lock_guard lock(mu_);
    cancelledJobs_.push_back(jobID);
  }

  base::Error gone() const override { return {}; }

  void answer(host::CallOutcome out) {
    std::lock_guard lock(mu_);
    answers_.push_back(std::move(out));
    changed_.notify_all();
  }
  // Waits until `n` tool calls have started.
  bool waitCalls(size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 5s, [&] { return calls_.size() >= n; });
  }
  bool waitCancelled(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 5s, [&] { return cancelled_ >= n; });
  }
  std::vector<std::string> cancelledJobs() {
    std::lock_guard lock(mu_);
    return cancelledJobs_;
  }
  std::vector<std::pair<std::string, base::Json>> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

  std::vector<base::Json> jobSnapshots;  // what followJob shows after the first

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<host::CallOutcome> answers_;
  std::vector<std::pair<std::string, base::Json>> calls_;
  std::vector<std::string> cancelledJobs_;
  int cancelled_ = 0;
};

}  // namespace mcptest
