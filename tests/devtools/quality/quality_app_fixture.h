// The code quality tools loaded over the diagnostics fixture: a private data
// directory, a project tree in a temporary directory, and apply_code_action
// and run_quality_scan beside the workspace, diagnostics and job tools.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "devtools/diagnostics/diagnostics_app_fixture.h"
#include "devtools/quality/quality_tools.h"

namespace qualitytest {

constexpr const char* goMod = "module example.com/fix\n\ngo 1.19\n";

// The one entry of a code action's "results"; a failure when there is not
// exactly one.
inline const base::Json& onlyEntry(const base::Json& data) {
  static const base::Json none;
  if (!data["results"].is_array() || data["results"].size() != 1) {
    ADD_FAILURE() << "expected one result entry: " << data.dump();
    return none;
  }
  return data["results"][0];
}

class qualityAppTest : public diagnosticstest::diagnosticsAppTest {
 protected:
  void TearDown() override {
    if (searchPath_) ::setenv("PATH", searchPath_->c_str(), 1);
    diagnosticsAppTest::TearDown();
  }

  // Makes `dir` the whole search path until the test ends.
  void onlySearch(const std::string& dir) {
    if (!searchPath_) searchPath_ = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "";
    ::setenv("PATH", dir.c_str(), 1);
  }

  void offerMore(diagnosticstest::diagnosticsHarness& harness) override {
    harness.offer(devtools::qualityTools(harness.services()));
  }

  // A call that must succeed: its data as the host reads it.
  base::Json call(const std::string& tool, const base::Json& args) {
    auto outcome = app_->Execute(base::background(), tool, args);
    EXPECT_FALSE(outcome.error) << tool << ": " << outcome.error.text();
    if (!outcome.value) return base::Json();
    EXPECT_TRUE(outcome.value->Success) << tool << ": " << outcome.value->Error;
    return plain(outcome.value->Data.value_or(base::Json()));
  }

  // A call that must fail: its error.
  std::string failure(const std::string& tool, const base::Json& args) {
    auto outcome = app_->Execute(base::background(), tool, args);
    EXPECT_FALSE(outcome.value.has_value()) << tool << " answered " << (outcome.value ? outcome.value->Output : "");
    return outcome.error.text();
  }

  // The job's snapshot once it has ended; manage_job waits at most 30
  // seconds a call, so this asks again while the job is still going.
  base::Json waitForJob(const std::string& jobID) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      base::Json snap =
          call("manage_job", base::Json::object({{"action", "wait"}, {"job_id", jobID}, {"wait_seconds", 30}}));
      const std::string status = snap.value("status", "");
      if (status != "queued" && status != "running") return snap;
    }
    ADD_FAILURE() << "job " << jobID << " did not end";
    return base::Json();
  }

  std::string read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The identifier of the component rooted at `relativeRoot` ("" for the
  // workspace root), or "" when there is none.
  std::string componentID(const std::string& relativeRoot) const {
    auto state = app_->services()->snapshot();
    if (!state->workspace) return {};
    for (const auto& component : state->workspace->Components) {
      if (component.RelativeRoot == relativeRoot) return component.ID;
    }
    return {};
  }

  // A JavaScript project at the workspace root whose node_modules is the
  // pinned Node tools: the path of its prettier, or "" (and a failure) when
  // the tools are not installed.
  std::string prettierProject() {
    const std::filesystem::path modules = std::filesystem::path(DEVTOOLS_NODE_TOOLS_DIR) / "node_modules";
    if (!std::filesystem::exists(modules / ".bin" / "prettier")) {
      ADD_FAILURE() << "the pinned Prettier is missing: run scripts/node-tools.sh " << DEVTOOLS_NODE_TOOLS_DIR;
      return "";
    }
    write("package.json", R"({"name": "web", "private": true, "devDependencies": {"prettier": "3.10.3"}})");
    std::filesystem::create_directory_symlink(modules, std::filesystem::path(root_) / "node_modules");
    return (modules / ".bin" / "prettier").string();
  }

  // Writes an executable shell script.
  void writeScript(const std::string& file, const std::string& body) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }

 private:
  std::optional<std::string> searchPath_;
};

}  // namespace qualitytest
