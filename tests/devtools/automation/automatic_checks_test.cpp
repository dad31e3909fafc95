// The scheduler of automatic checks: the delay it takes from a stored
// debounce_ms, checks dropped because the workspace was reopened before
// they fired, and the bound on checks queued or running at once.
//
// When a check fires is read without clocks: every timer runs on the one
// shared timer thread in the order it is due, so a probe timer due before a
// check's time still finds the check pending, and one due after finds it
// fired, however slow the machine is.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "automation_fixture.h"
#include "base/scope_exit.h"
#include "base/timer.h"

namespace automationtest {
namespace {

using namespace std::chrono_literals;

// A timer due `after` from now that records the automation's pending checks
// when it fires.
class pendingProbe {
 public:
  pendingProbe(const std::shared_ptr<automationHarness>& app, std::chrono::milliseconds after)
      : seen_(found_.get_future()), timer_(after, [this, app] {
          found_.set_value(app->automation->hookStatus(*app->services()->snapshot())["pending_changes"].get<double>());
        }) {}

  // The count when it fired; -1 when it did not fire within two minutes.
  double pending() { return seen_.wait_for(2min) == std::future_status::ready ? seen_.get() : -1; }

 private:
  std::promise<double> found_;
  std::future<double> seen_;
  base::Timer timer_;  // last: stopped before the promise goes
};

class automaticChecksTest : public automationTest {
 protected:
  void schedule(const std::string& file) {
    auto workspace = app_->services()->snapshot()->workspace;
    ASSERT_TRUE(workspace);
    app_->automation->scheduleAutomaticCheck(file, devtools::checkTrigger{"filesystem", "edit", "", ""},
                                             workspace->ID, workspace->Generation);
  }

  void storeSetting(const std::string& key, const base::Json& value) {
    auto store = app_->currentStore();
    ASSERT_TRUE(store.ok());
    ASSERT_FALSE((*store)->setSetting(key, value));
  }

  double pendingNow() { return call("automation_status", base::Json::object())["pending_changes"].get<double>(); }
};

// configure_automation refuses delays outside 50..5000 ms, but a value
// stored otherwise (an older version, the database edited by hand) is
// clamped when a check is scheduled.
TEST_F(automaticChecksTest, AStoredDelayOutsideItsRangeIsClampedWhenACheckIsScheduled) {
  // No component: the checks themselves find nothing to run.
  write("notes.txt", "notes\n");
  load();
  struct Case {
    int64_t stored;
    std::chrono::milliseconds before;  // a probe due before the check
    std::chrono::milliseconds after;   // and one due after it
  };
  const Case cases[] = {
      {10, 30ms, 80ms},         // 50 ms, not 10
      {60000, 4500ms, 5500ms},  // 5 s, not a minute
      {200, 150ms, 250ms},      // within the range: as stored
  };
  size_t checks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    storeSetting("debounce_ms", static_cast<double>(c.stored));
    // Due no later than `before` after the check's own start.
    pendingProbe early(app_, c.before);
    ASSERT_NO_FATAL_FAILURE(schedule(path("notes.txt")));
    // Due no earlier than `after` after it.
    pendingProbe late(app_, c.after);
    EXPECT_EQ(early.pending(), 1.0);
    EXPECT_EQ(late.pending(), 0.0);
    ASSERT_EQ(endedChecks(++checks).size(), checks);
  }
}

// A check scheduled for one opening of a workspace is dropped when it fires
// after the workspace was opened again (a new generation) or another one
// was opened; edits after the reopening are checked.
TEST_F(automaticChecksTest, ACheckScheduledBeforeTheWorkspaceWasReopenedIsDropped) {
  const std::string other = diagnosticstest::makeTempDir("devtools-auto-other");
  ASSERT_FALSE(other.empty());
  diagnosticstest::writeTreeFile(other, "notes.txt", "other notes\n");
  write("notes.txt", "notes\n");
  for (const std::string& reopened : {root_, other}) {
    SCOPED_TRACE(reopened == root_ ? "the same root again" : "another root");
    load(base::Json::object({{"debounce_ms", 50}}));
    const int64_t generation = app_->services()->snapshot()->workspace->Generation;
    {
      // The timer thread is held until the workspace has been reopened, so
      // the check cannot fire before.
      std::promise<void> reopenedNow;
      std::shared_future<void> released = reopenedNow.get_future().share();
      base::Timer hold(0ms, [released] { released.wait_for(2min); });
      base::ScopeExit release([&] { reopenedNow.set_value(); });

      EXPECT_EQ(hook(base::Json::object({{"args", base::Json::object({{"path", "notes.txt"}})}})).Metadata,
                std::optional<base::Json>(base::Json::object({{"diagnostics", "queued"}})));
      EXPECT_EQ(pendingNow(), 1.0);
      base::Json opened = call("open_workspace", base::Json::object({{"root", reopened}}));
      ASSERT_FALSE(opened.contains("error")) << opened.dump();
      if (reopened == root_) {
        EXPECT_EQ(app_->services()->snapshot()->workspace->Generation, generation + 1);
      }
    }
    // Due after the check: by then it fired and started nothing.
    pendingProbe fired(app_, 60ms);
    EXPECT_EQ(fired.pending(), 0.0);
    EXPECT_TRUE(automaticJobs().empty());

    // An edit in the workspace open now is checked.
    hook(base::Json::object({{"args", base::Json::object({{"path", reopened + "/notes.txt"}})}}));
    std::vector<base::Json> checks = endedChecks(1);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0]["workspace_id"], app_->services()->snapshot()->workspace->ID);
    EXPECT_EQ(checks[0]["status"], "succeeded") << checks[0].dump();
  }
  std::filesystem::remove_all(other);
}

// Checks queued or running never exceed the bound: those that fire beyond
// it start nothing and are counted, an edit made while the bound is full is
// answered "dropped" with the reason, and once the checks end the count is
// free again.
TEST_F(automaticChecksTest, ChecksBeyondTheOutstandingBoundAreDropped) {
  const std::string signals = diagnosticstest::makeTempDir("devtools-auto-signals");
  ASSERT_FALSE(signals.empty());
  ::setenv("DEVTOOLS_STANDIN_DIR", signals.c_str(), 1);
  base::ScopeExit cleanUp([&] {
    ::unsetenv("DEVTOOLS_STANDIN_DIR");
    std::filesystem::remove_all(signals);
  });
  write("pyproject.toml", "[project]\nname = \"x\"\n");
  const int files = static_cast<int>(devtools::maxOutstandingChecks) + 6;
  for (int i = 0; i < files; i++) write("f" + std::to_string(i) + ".py", "x = 1\n");
  load(base::Json::object({{"debounce_ms", 50}, {"max_parallel_jobs", 4}}));
  // The syntax check of each file waits until the test lets it end.
  storeSetting("dependency_paths",
               base::Json::object({{"python", diagnosticstest::standin("python-standin-waits-for-edit")},
                                   {"ruff", diagnosticstest::standin("ruff-standin")}}));
  base::ScopeExit proceed([&] { std::ofstream(signals + "/proceed") << ""; });

  for (int i = 0; i < files; i++) ASSERT_NO_FATAL_FAILURE(schedule(path("f" + std::to_string(i) + ".py")));
  // Every timer fires; those past the bound are dropped.
  for (int i = 0; i < 1200 && pendingNow() != 0.0; i++) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(pendingNow(), 0.0);
  std::vector<base::Json> started = automaticJobs();
  EXPECT_EQ(started.size(), static_cast<size_t>(devtools::maxOutstandingChecks));
  for (const base::Json& job : started) {
    const std::string status = job["status"].get<std::string>();
    EXPECT_TRUE(status == "queued" || status == "running") << job.dump();
  }
  EXPECT_EQ(call("automation_status", base::Json::object())["dropped_checks"], 6.0);
  const base::Json edit = base::Json::object({{"args", base::Json::object({{"path", "f0.py"}})}});
  EXPECT_EQ(hook(edit).Metadata, std::optional<base::Json>(base::Json::object(
                                     {{"diagnostics", "dropped"}, {"reason", "too many checks outstanding"}})));
  base::Json status = call("automation_status", base::Json::object());
  EXPECT_EQ(status["dropped_checks"], 7.0);
  EXPECT_EQ(status["pending_changes"], 0.0);

  std::ofstream(signals + "/proceed") << "";
  const auto bound = static_cast<size_t>(devtools::maxOutstandingChecks);
  std::vector<base::Json> ended = endedChecks(bound);
  ASSERT_EQ(ended.size(), bound);
  for (const base::Json& job : ended) EXPECT_EQ(job["status"], "succeeded") << job.dump();
  // The ended checks no longer count.
  EXPECT_EQ(hook(edit).Metadata, std::optional<base::Json>(base::Json::object({{"diagnostics", "queued"}})));
  EXPECT_EQ(endedChecks(bound + 1).size(), bound + 1);
  EXPECT_EQ(call("automation_status", base::Json::object())["dropped_checks"], 7.0);
}

}  // namespace
}  // namespace automationtest
