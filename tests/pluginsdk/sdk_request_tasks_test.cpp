// Requests each on a task of their own while reading passes from task to
// task: requests that never finish hold neither reading nor other requests
// up, every answer goes under its own request's id, a CANCEL reaches its
// request however closely it follows it, and serving waits for running
// requests and leaves no thread behind. Beyond the thread bound requests
// wait for a thread (a CANCEL answers a waiting one at once), and a thread
// the system refuses fails only the request that needed it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdk_fixture.h"

namespace pluginsdk {
namespace {

using namespace std::chrono_literals;
using sdktest::toolDef;

// Threads of this process.
size_t threadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n++;
  return n;
}

// Polls until `done` holds; the bound only keeps a fault from hanging the
// suite.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 30000 && !done(); i++) std::this_thread::sleep_for(1ms);
  return done();
}

// Counts arrivals; waits (bounded) for a number of them.
class Counter {
 public:
  void arrive() {
    std::lock_guard lock(mu_);
    n_++;
    cv_.notify_all();
  }
  bool waitFor(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return n_ >= n; });
  }
  int count() {
    std::lock_guard lock(mu_);
    return n_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

pluginbus::Envelope cancelFor(const std::string& id) {
  pluginbus::Envelope cancel;
  cancel.JSONRPC = "2.0";
  cancel.Kind = "CANCEL";
  cancel.ID = id;
  cancel.ReplyTo = id;
  return cancel;
}

std::string toolName(const pluginbus::Envelope& request) {
  if (!request.Params || !request.Params->is_object()) return "";
  auto it = request.Params->find("name");
  return it != request.Params->end() && it->is_string() ? it->get<std::string>() : "";
}

class RequestTasksTest : public sdktest::SDKTest {
 protected:
  void SetUp() override {
    SDKTest::SetUp();
    // Holds its task until the request is cancelled (bounded, so that a
    // CANCEL that never arrives fails the test instead of hanging it).
    ASSERT_FALSE(plugin_->AddTool(toolDef("hold"), [this](const base::ContextPtr& ctx, const base::Json& args) -> ToolOutcome {
      {
        std::lock_guard lock(heldMu_);
        if (auto n = base::Json(args).value("n", -1); n >= 0) heldArgs_.insert(n);
      }
      held_.arrive();
      bool cancelled = ctx->waitFor(30s);
      ToolResult r;
      r.Output = cancelled ? ctx->err().text() : "never cancelled";
      return {r, {}};
    }));
  }

  // Records the id of every tool.execute request the host sends, by tool.
  void recordRequestIDs() {
    host_->conn().SetEnvelopeObserver([this](pluginbus::EnvelopeDirection dir, const pluginbus::Envelope& env) {
      if (dir != pluginbus::directionOut || env.Method != "tool.execute") return;
      {
        std::lock_guard lock(idsMu_);
        ids_[toolName(env)].push_back(env.ID);
      }
      if (env.Params && env.Params->contains("args") && (*env.Params)["args"].is_object()) {
        std::lock_guard lock(argsMu_);
        idOfArgs_[(*env.Params)["args"].value("n", -1)] = env.ID;
      }
    });
  }

  std::vector<std::string> idsOf(const std::string& tool) {
    std::lock_guard lock(idsMu_);
    return ids_[tool];
  }

  std::future<base::WithError<std::optional<pluginbus::Envelope>>> callAsync(const std::string& tool,
                                                                            base::Json args = base::Json::object()) {
    return std::async(std::launch::async, [this, tool, args] {
      return host_->call("tool.execute", base::Json::object({{"name", tool}, {"args", args}}), 0ns);
    });
  }

  // The "n" of every hold call that ran.
  std::set<int> heldArgs() {
    std::lock_guard lock(heldMu_);
    return heldArgs_;
  }

  Counter held_;
  std::mutex heldMu_;
  std::set<int> heldArgs_;
  std::mutex idsMu_;
  std::map<std::string, std::vector<std::string>> ids_;
  std::mutex argsMu_;
  std::map<int, std::string> idOfArgs_;  // the id of each call by its args' "n"
};

std::string outputOf(const base::WithError<std::optional<pluginbus::Envelope>>& got) {
  if (got.error) return "error: " + got.error.text();
  if (!got.value || !got.value->Result || !got.value->Result->contains("output")) return "<no output>";
  return (*got.value->Result)["output"].get<std::string>();
}

// A failed tool result's error text ("" for anything else).
std::string failureOf(const base::WithError<std::optional<pluginbus::Envelope>>& got) {
  if (got.error || !got.value || !got.value->Result) return "";
  const base::Json& result = *got.value->Result;
  if (result.value("success", true)) return "";
  return result.value("error", std::string());
}

TEST_F(RequestTasksTest, HeldRequestsStopNeitherReadingNorOtherRequestsAndStillGetTheirCancel) {
  serveAndWaitHello();
  recordRequestIDs();
  constexpr int heldCalls = 3;
  std::vector<std::future<base::WithError<std::optional<pluginbus::Envelope>>>> held;
  for (int i = 0; i < heldCalls; i++) held.push_back(callAsync("hold"));
  ASSERT_TRUE(held_.waitFor(heldCalls));

  // While every one of them holds its task, many more are read and answered,
  // each with what it asked.
  constexpr int threads = 32;
  constexpr int callsEach = 4;
  std::atomic<int> right{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; t++) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < callsEach; i++) {
        base::Json args = base::Json::object({{"n", t * 100 + i}});
        auto got = host_->call("tool.execute", base::Json::object({{"name", "echo"}, {"args", args}}));
        if (!got.error && got.value && got.value->Result && (*got.value->Result)["data"] == args) right++;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(right.load(), threads * callsEach);

  // Each held request ends with its own CANCEL.
  auto ids = idsOf("hold");
  ASSERT_EQ(ids.size(), static_cast<size_t>(heldCalls));
  for (const auto& id : ids) ASSERT_FALSE(host_->send(cancelFor(id)));
  for (auto& h : held) EXPECT_EQ(outputOf(h.get()), "context canceled");
}

TEST_F(RequestTasksTest, EveryAnswerGoesUnderItsOwnRequestsID) {
  serveAndWaitHello();
  std::mutex mu;
  std::map<std::string, base::Json> asked;     // request id -> args
  std::map<std::string, std::vector<base::Json>> answered;  // id -> data of each answer
  host_->conn().SetEnvelopeObserver([&](pluginbus::EnvelopeDirection dir, const pluginbus::Envelope& env) {
    std::lock_guard lock(mu);
    if (dir == pluginbus::directionOut && env.Method == "tool.execute") {
      asked[env.ID] = (*env.Params)["args"];
    } else if (dir == pluginbus::directionIn && env.Kind == "RESPONSE" && env.Result && env.Result->contains("data")) {
      answered[env.ID].push_back((*env.Result)["data"]);
    }
  });

  constexpr int threads = 16;
  constexpr int callsEach = 25;
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; t++) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < callsEach; i++) {
        auto args = base::Json::object({{"caller", t}, {"call", i}});
        EXPECT_FALSE(host_->call("tool.execute", base::Json::object({{"name", "echo"}, {"args", args}})).error);
      }
    });
  }
  for (auto& c : callers) c.join();

  std::lock_guard lock(mu);
  ASSERT_EQ(asked.size(), static_cast<size_t>(threads * callsEach));
  EXPECT_EQ(answered.size(), asked.size());
  for (const auto& [id, args] : asked) {
    auto it = answered.find(id);
    ASSERT_NE(it, answered.end()) << id;
    ASSERT_EQ(it->second.size(), 1u) << id;
    EXPECT_EQ(it->second[0], args) << id;
  }
}

TEST_F(RequestTasksTest, ACancelRightBehindItsRequestReachesIt) {
  serveAndWaitHello();
  // The CANCEL is written the moment the request has been: it may arrive in
  // the same read as the request.
  host_->conn().SetEnvelopeObserver([this](pluginbus::EnvelopeDirection dir, const pluginbus::Envelope& env) {
    if (dir == pluginbus::directionOut && env.Method == "tool.execute" && toolName(env) == "hold") {
      host_->send(cancelFor(env.ID)).ignore();
    }
  });
  constexpr int rounds = 20;
  std::vector<std::future<base::WithError<std::optional<pluginbus::Envelope>>>> calls;
  for (int i = 0; i < rounds; i++) calls.push_back(callAsync("hold"));
  for (auto& c : calls) EXPECT_EQ(outputOf(c.get()), "context canceled");
  EXPECT_EQ(held_.count(), rounds);
}

TEST_F(RequestTasksTest, ServingEndsWithTheStreamWaitsForRunningRequestsAndLeavesNoThread) {
  // A first session starts what the process keeps for good (the timer
  // thread), so that the count below is the idle level.
  serveAndWaitHello();
  callOK("tool.execute", base::Json::object({{"name", "echo"}}));
  host_->close();
  ASSERT_FALSE(serving_.get());
  host_.reset();
  const size_t idle = threadCount();

  // Requests that stay a while after their cancellation.
  Counter started;
  Counter cancelled;
  std::atomic<int> finished{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_FALSE(plugin_->AddTool(toolDef("linger"), [&](const base::ContextPtr& ctx, const base::Json&) -> ToolOutcome {
    started.arrive();
    if (ctx->waitFor(30s)) cancelled.arrive();
    released.wait_for(30s);
    finished++;
    return {};
  }));
  sdk_ = SDK::New(plugin_);
  serveAndWaitHello();
  constexpr int lingering = 3;
  std::vector<std::future<base::WithError<std::optional<pluginbus::Envelope>>>> calls;
  for (int i = 0; i < lingering; i++) calls.push_back(callAsync("linger"));
  ASSERT_TRUE(started.waitFor(lingering));

  // The host goes away: the requests are cancelled, and serving does not
  // return while they still run.
  host_->close();
  ASSERT_TRUE(cancelled.waitFor(lingering));
  EXPECT_EQ(serving_.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(finished.load(), 0);
  release.set_value();
  EXPECT_FALSE(serving_.get());
  EXPECT_EQ(finished.load(), lingering);
  for (auto& c : calls) EXPECT_TRUE(c.get().error);
  host_.reset();
  EXPECT_LE(threadCount(), idle);
}

TEST_F(RequestTasksTest, BeyondTheThreadBoundRequestsWaitAndACancelAnswersAWaitingOneAtOnce) {
  base::TaskGroupOptions options = defaultTaskOptions();
  options.maxThreads = 4;
  sdk_ = SDK::New(plugin_, options);
  serveAndWaitHello();
  recordRequestIDs();
  const size_t before = threadCount();
  constexpr int calls = 10;
  std::vector<std::future<base::WithError<std::optional<pluginbus::Envelope>>>> held;
  for (int i = 0; i < calls; i++) held.push_back(callAsync("hold", base::Json::object({{"n", i}})));
  // One of the four threads reads; the other three hold a request each.
  ASSERT_TRUE(held_.waitFor(3));
  ASSERT_TRUE(eventually([&] { return idsOf("hold").size() == static_cast<size_t>(calls); }));
  // Everything sent is read, and answered below, by no more threads than
  // the bound (beside the test's own callers).
  EXPECT_EQ(held_.count(), 3);
  EXPECT_LE(threadCount(), before + calls + 4);

  // A request still waiting for a thread is answered by its CANCEL at once,
  // without running.
  const std::vector<std::string> ids = idsOf("hold");
  std::set<int> ran = heldArgs();
  int waiting = -1;
  for (int i = 0; i < calls && waiting < 0; i++) {
    if (!ran.count(i)) waiting = i;
  }
  ASSERT_GE(waiting, 0);
  // Calls go out in any order: find the id of call `waiting` by its args.
  std::string waitingID;
  {
    std::lock_guard lock(argsMu_);
    waitingID = idOfArgs_[waiting];
  }
  ASSERT_FALSE(waitingID.empty());
  ASSERT_FALSE(host_->send(cancelFor(waitingID)));
  auto answered = held[static_cast<size_t>(waiting)].get();
  EXPECT_EQ(failureOf(answered), "context canceled");
  EXPECT_EQ(heldArgs().count(waiting), 0u);

  // The rest: each ends with its own CANCEL, whether it ran or still waited.
  for (const auto& id : ids) {
    if (id != waitingID) {
      ASSERT_FALSE(host_->send(cancelFor(id)));
    }
  }
  for (int i = 0; i < calls; i++) {
    if (i == waiting) continue;
    auto got = held[static_cast<size_t>(i)].get();
    const bool ranAndCancelled = outputOf(got) == "context canceled";
    const bool cancelledWaiting = failureOf(got) == "context canceled";
    EXPECT_TRUE(ranAndCancelled || cancelledWaiting) << i << ": " << outputOf(got);
  }
  EXPECT_LE(threadCount(), before + calls + 4);
  callOK("tool.execute", base::Json::object({{"name", "echo"}}));
}

TEST_F(RequestTasksTest, ARequestThatCannotGetAThreadIsAnsweredWithTheReasonAndServingGoesOn) {
  auto refuse = std::make_shared<std::atomic<bool>>(false);
  base::TaskGroupOptions options = defaultTaskOptions();
  options.starter = [refuse](std::function<void()> body) -> base::Result<std::thread> {
    if (refuse->load()) return base::Error::make("start a thread: Resource temporarily unavailable");
    return std::thread(std::move(body));
  };
  sdk_ = SDK::New(plugin_, options);
  serveAndWaitHello();
  recordRequestIDs();
  // One thread holds a request, another reads; no thread is idle.
  auto holding = callAsync("hold");
  ASSERT_TRUE(held_.waitFor(1));
  refuse->store(true);
  auto refused = host_->call("tool.execute", base::Json::object({{"name", "echo"}}));
  ASSERT_FALSE(refused.error) << refused.error.text();
  EXPECT_EQ(failureOf(refused), "run request: start a thread: Resource temporarily unavailable");

  // Threads come again: the process serves as before.
  refuse->store(false);
  callOK("tool.execute", base::Json::object({{"name", "echo"}}));
  for (const auto& id : idsOf("hold")) ASSERT_FALSE(host_->send(cancelFor(id)));
  EXPECT_EQ(outputOf(holding.get()), "context canceled");
}

}  // namespace
}  // namespace pluginsdk
