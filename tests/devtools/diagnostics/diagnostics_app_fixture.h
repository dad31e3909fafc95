// The diagnostics feature loaded on a private data directory with a project
// tree in a second temporary directory, for tests that run run_diagnostics
// for real: the feature's tools and the workspace tools over test services,
// without the rest of the application.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"
#include "devtools/core/manage_job_tool.h"
#include "devtools/core/test_services.h"
#include "devtools/diagnostics/checker_runners.h"
#include "devtools/diagnostics/diagnostic_history.h"
#include "devtools/diagnostics/diagnostics_tools.h"
#include "devtools/workspace/workspace_tools.h"

namespace diagnosticstest {

inline std::string makeTempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return std::filesystem::canonical(pattern).string();
}

// Writes a file below `root`, creating its parent directories.
inline void writeTreeFile(const std::string& root, const std::string& relative, const std::string& content) {
  const std::filesystem::path target = std::filesystem::path(root) / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string standin(const std::string& name) {
  return std::string(DEVTOOLS_DIAGNOSTICS_TESTDATA_DIR) + "/standins/" + name;
}

// What these tests call: the tools, the accessors of a load and the
// resolution of checker programs.
class diagnosticsHarness : public devtools::testing::toolHarness {
 public:
  diagnosticsHarness() {
    devtools::workspaceExtensions extensions;
    extensions.openFindings = devtools::openFindingsSection;
    offer({devtools::manageJobTool(services())});
    offer(devtools::workspaceTools(services(), std::move(extensions)));
    offer(devtools::diagnosticsTools(services()));
  }

  std::string workspaceID() const {
    auto state = services()->snapshot();
    return state->workspace ? state->workspace->ID : std::string();
  }

  std::string resolveWorkspaceCommand(const std::string& name, const devtools::projectComponent& component) const {
    return devtools::resolveWorkspaceCommand(*services()->snapshot(), name, component);
  }
};

inline std::shared_ptr<diagnosticsHarness> newHarness() { return std::make_shared<diagnosticsHarness>(); }

class diagnosticsAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTempDir("devtools-diag-ws");
    data_ = makeTempDir("devtools-diag-data");
    ASSERT_FALSE(root_.empty());
    ASSERT_FALSE(data_.empty());
    // Go must never reach the network in tests.
    ::setenv("GOPROXY", "off", 1);
    ::setenv("GOFLAGS", "-mod=mod", 1);
  }
  void TearDown() override {
    if (app_) app_->OnUnload(base::background()).ignore();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    std::filesystem::remove_all(data_, ignored);
  }

  // Loads the application with the given settings on top of the data
  // directory and opens the project root.
  void load(base::Json settings = base::Json::object()) {
    settings["data_dir"] = data_;
    app_ = newHarness();
    offerMore(*app_);
    ASSERT_FALSE(app_->OnLoad(base::background(), settings));
    auto opened = app_->Execute(base::background(), "open_workspace", base::Json::object({{"root", root_}}));
    ASSERT_FALSE(opened.error) << opened.error.text();
    ASSERT_TRUE(opened.value && opened.value->Success) << (opened.value ? opened.value->Error : "");
  }

  void write(const std::string& relative, const std::string& content) { writeTreeFile(root_, relative, content); }

  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // Records a toolchain path the way the settings tool would.
  void setDependencyPath(const std::string& name, const std::string& executable) {
    auto store = app_->currentStore();
    ASSERT_TRUE(store.ok());
    base::Json paths = base::Json::object();
    if (auto current = (*store)->settingValue("dependency_paths"); current.ok() && current->is_object()) {
      paths = *current;
    }
    paths[name] = executable;
    ASSERT_FALSE((*store)->setSetting("dependency_paths", paths));
  }

  // run_diagnostics, waited for; the job snapshot as the host reads it.
  base::Json runDiagnostics(base::Json args = base::Json::object()) {
    auto outcome = app_->Execute(base::background(), "run_diagnostics", args);
    EXPECT_FALSE(outcome.error) << outcome.error.text();
    if (!outcome.value) return base::Json();
    EXPECT_TRUE(outcome.value->Success) << outcome.value->Error;
    return plain(outcome.value->Data.value_or(base::Json()));
  }

  // The workspace's open findings in the history.
  std::vector<devtools::diagnosticRecord> openRecords() {
    auto open = openDiagnosticRecords(**app_->currentStore(), app_->workspaceID());
    if (!open.ok()) {
      ADD_FAILURE() << open.error().text();
      return {};
    }
    return *open;
  }

  // A tool's answer as a test reads it: its error text (empty on success)
  // and its data as plain values.
  struct answer {
    std::string error;
    base::Json data;
  };
  answer callTool(const std::string& tool, const base::Json& args, const base::ContextPtr& ctx = base::background()) {
    auto outcome = app_->Execute(ctx, tool, args);
    if (outcome.error) return {outcome.error.text(), base::Json()};
    if (!outcome.value) return {"no result", base::Json()};
    if (!outcome.value->Success) return {outcome.value->Error, base::Json()};
    return {"", plain(outcome.value->Data.value_or(base::Json()))};
  }

  // The job's snapshot once it has ended; a hung job fails the test after
  // two minutes instead of hanging it.
  base::Json endedJob(const std::string& jobID) {
    auto jobs = app_->currentJobManager();
    if (!jobs.ok()) return base::Json();
    for (int i = 0; i < 4; i++) {
      auto snap = (*jobs)->wait(jobID, std::chrono::seconds(30));
      if (!snap.ok()) return base::Json();
      const std::string status = (*snap)["status"].get<std::string>();
      if (status != "queued" && status != "running") return plain(*snap);
    }
    ADD_FAILURE() << "job " << jobID << " did not end";
    return base::Json();
  }

  static base::Json plain(const base::Json& value) {
    auto text = base::encodeJson(value);
    if (!text.ok()) return base::Json();
    auto parsed = base::parseJson(*text);
    return parsed.ok() ? *parsed : base::Json();
  }

  // The tools of the features above diagnostics that a suite tests beside
  // the workspace and diagnostics tools.
  virtual void offerMore(diagnosticsHarness&) {}

  std::string root_;
  std::string data_;
  std::shared_ptr<diagnosticsHarness> app_;
};

}  // namespace diagnosticstest
