// The edit automation loaded beside the workspace tools, wired as the
// application wires them, over test services that act as the host and
// record the hooks and perceptions they get; a project tree in a temporary
// directory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devtools/automation/automation_tools.h"
#include "devtools/automation/edit_automation.h"
#include "devtools/core/manage_job_tool.h"
#include "devtools/core/setting_keys.h"
#include "devtools/diagnostics/diagnostics_app_fixture.h"
#include "devtools/diagnostics/diagnostics_tools.h"
#include "devtools/workspace/workspace_tools.h"

namespace automationtest {

// A value as the host reads it: embedded records become plain JSON.
inline base::Json plainJson(const base::Json& value) {
  auto text = base::encodeJson(value);
  if (!text.ok()) return base::Json();
  auto parsed = base::parseJson(*text);
  return parsed.ok() ? *parsed : base::Json();
}

class automationHarness : public devtools::testing::toolHarness {
 public:
  automationHarness() : automation(std::make_shared<devtools::editAutomation>(services())) {
    services()->actAsHost();
    devtools::workspaceExtensions extensions;
    extensions.automationStatus = [a = automation](const devtools::loadedState& s) { return a->hookStatus(s); };
    extensions.watching = [a = automation] { return a->watching(); };
    extensions.opened = [a = automation](const base::ContextPtr& ctx, const devtools::loadedState& state,
                                         bool forceWatch) -> base::Error {
      if (devtools::readSetting(state.store, devtools::settings::autoChecks)) {
        if (base::Error err = a->activateHooks(ctx, state)) return err;
      }
      if (state.workspace && (forceWatch || devtools::readSetting(state.store, devtools::settings::watchFiles))) {
        return a->startWorkspaceWatcher(*state.workspace);
      }
      a->stopWorkspaceWatcher();
      return {};
    };
    offer({devtools::manageJobTool(services())});
    offer(devtools::workspaceTools(services(), std::move(extensions)));
    offer(devtools::automationTools(services(), automation));
  }
  ~automationHarness() { automation->stopTimersAndWatcher(); }

  std::shared_ptr<devtools::editAutomation> automation;
};

class automationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = diagnosticstest::makeTempDir("devtools-auto-ws");
    data_ = diagnosticstest::makeTempDir("devtools-auto-data");
    ASSERT_FALSE(root_.empty());
    ASSERT_FALSE(data_.empty());
    ::setenv("GOPROXY", "off", 1);
    ::setenv("GOFLAGS", "-mod=mod", 1);
  }
  void TearDown() override {
    if (app_) app_->OnUnload(base::background()).ignore();
    app_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    std::filesystem::remove_all(data_, ignored);
  }

  // Loads with the settings and opens the root through open_workspace.
  void load(base::Json config = base::Json::object(), bool watch = false) {
    config["data_dir"] = data_;
    app_ = std::make_shared<automationHarness>();
    ASSERT_FALSE(app_->OnLoad(base::background(), config));
    auto opened =
        app_->Execute(base::background(), "open_workspace", base::Json::object({{"root", root_}, {"watch", watch}}));
    ASSERT_FALSE(opened.error) << opened.error.text();
    ASSERT_TRUE(opened.value && opened.value->Success) << (opened.value ? opened.value->Error : "");
  }

  void write(const std::string& relative, const std::string& content) {
    diagnosticstest::writeTreeFile(root_, relative, content);
  }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // A hook event of the host's edit_file tool.
  static pluginsdk::HookEvent editEvent(base::Json payload) {
    pluginsdk::HookEvent event;
    event.Name = "tool.post_execute";
    event.Payload = std::move(payload);
    return event;
  }
  pluginsdk::HookDecision hook(const base::Json& payload) {
    pluginsdk::HookOutcome outcome = app_->automation->handleEditHook(base::background(), editEvent(payload));
    EXPECT_FALSE(outcome.error) << outcome.error.text();
    EXPECT_EQ(outcome.value.Decision, "allow");
    return outcome.value;
  }

  // The automatic checks of this load, newest first.
  std::vector<base::Json> automaticJobs() {
    auto jobs = app_->currentJobManager();
    return jobs.ok() ? (*jobs)->snapshots("automatic_diagnostics", 200) : std::vector<base::Json>{};
  }
  // Waits (a minute at most) until `n` automatic checks have ended; their
  // final snapshots, oldest first.
  std::vector<base::Json> endedChecks(size_t n) {
    for (int i = 0; i < 1200; i++) {
      std::vector<base::Json> jobs = automaticJobs();
      size_t ended = 0;
      for (const auto& job : jobs) {
        const std::string status = job["status"].get<std::string>();
        if (status != "queued" && status != "running") ended++;
      }
      if (jobs.size() >= n && ended == jobs.size()) {
        std::vector<base::Json> full;
        auto manager = *app_->currentJobManager();
        for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
          auto snap = manager->storedSnapshot((*it)["job_id"].get<std::string>(), false, 0);
          full.push_back(snap.ok() ? plainJson(*snap) : base::Json());
        }
        return full;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "fewer than " << n << " automatic checks ended";
    return {};
  }
  // Waits until `n` perceptions arrived (a minute at most).
  std::vector<devtools::testing::testServices::perception> perceptions(size_t n) {
    for (int i = 0; i < 1200; i++) {
      auto got = app_->services()->perceptions();
      if (got.size() >= n) return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return app_->services()->perceptions();
  }

  base::Json call(const std::string& tool, const base::Json& args) {
    auto outcome = app_->Execute(base::background(), tool, args);
    if (outcome.error || !outcome.value) return base::Json::object({{"error", outcome.error.text()}});
    if (!outcome.value->Success) return base::Json::object({{"error", outcome.value->Error}});
    return plainJson(outcome.value->Data.value_or(base::Json()));
  }

  std::string root_;
  std::string data_;
  std::shared_ptr<automationHarness> app_;
};

}  // namespace automationtest
