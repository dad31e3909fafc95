// A plug-in played by a test, behind the MCP server: its tool calls stay
// unanswered until the test answers them (or they are given up), and its jobs show the
// snapshots the test gives, so that orderings can be shown exactly.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/job_follower.h"
#include "mcp/tool_backend.h"

namespace mcptest {

using namespace std::chrono_literals;

// A plug-in whose tool calls wait until answered (or given up), and whose
// jobs show the snapshots given to it.
class PlayedPlugin : public mcp::ToolBackend {
 public:
  mcp::AbandonFunc startTool(const std::string& name, const base::Json& args, mcp::ToolAnswer onAnswer) override {
    auto waiting = std::make_shared<mcp::ToolAnswer>(std::move(onAnswer));
    std::optional<host::CallOutcome> ready;
    {
      std::lock_guard lock(mu_);
      calls_.push_back({name, args});
      if (!answers_.empty()) {
        ready = std::move(answers_.front());
        answers_.pop_front();
      } else {
        waiting_.push_back(waiting);
      }
      changed_.notify_all();
    }
    if (ready) {
      (*waiting)(std::move(*ready));
      return [](const base::Error&) {};
    }
    return [this, waiting](const base::Error& why) {
      {
        std::lock_guard lock(mu_);
        auto it = std::find(waiting_.begin(), waiting_.end(), waiting);
        if (it == waiting_.end()) return;  // answered already
        waiting_.erase(it);
        cancelled_++;
        changed_.notify_all();
      }
      (*waiting)({base::Json(), why});
    };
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

  // Answers the oldest call still waiting, on this thread, or the next call
  // to start.
  void answer(host::CallOutcome out) {
    std::shared_ptr<mcp::ToolAnswer> oldest;
    {
      std::lock_guard lock(mu_);
      if (waiting_.empty()) {
        answers_.push_back(std::move(out));
        changed_.notify_all();
        return;
      }
      oldest = waiting_.front();
      waiting_.pop_front();
    }
    (*oldest)(std::move(out));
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
  std::deque<std::shared_ptr<mcp::ToolAnswer>> waiting_;  // calls not yet answered, oldest first
  std::vector<std::pair<std::string, base::Json>> calls_;
  std::vector<std::string> cancelledJobs_;
  int cancelled_ = 0;
};

}  // namespace mcptest
