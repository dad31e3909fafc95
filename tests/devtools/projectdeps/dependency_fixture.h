// manage_dependencies loaded beside the workspace tools on a private data
// directory, with a project tree in a second temporary directory, for tests
// that run the real package managers. npm and pip stay off the network
// unless a test opts in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "devtools/diagnostics/diagnostics_app_fixture.h"
#include "devtools/projectdeps/dependency_tools.h"

namespace projectdepstest {

// A package installed by hand, the way npm leaves it, so that npm list and
// npm why see it without a registry.
inline const char* fixtureManifest =
    R"({"name": "web", "version": "1.0.0", "private": true, "dependencies": {"left-pad-fixture": "1.0.0"}})";

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class dependencyToolsTest : public diagnosticstest::diagnosticsAppTest {
 protected:
  void SetUp() override {
    diagnosticsAppTest::SetUp();
    ::setenv("npm_config_offline", "true", 1);
    ::setenv("npm_config_audit", "false", 1);
    ::setenv("npm_config_fund", "false", 1);
    ::setenv("npm_config_update_notifier", "false", 1);
    ::setenv("PIP_DISABLE_PIP_VERSION_CHECK", "1", 1);
    ::setenv("PIP_NO_INDEX", "1", 1);
  }

  void offerMore(diagnosticstest::diagnosticsHarness& harness) override {
    harness.offer(devtools::projectDependencyTools(harness.services()));
  }

  // A manage_dependencies call: the failure text, or "" and the result's data.
  answer manage(const base::Json& args, const base::ContextPtr& ctx = base::background()) {
    return callTool("manage_dependencies", args, ctx);
  }
  base::Json ended(const std::string& jobID) { return endedJob(jobID); }

  // How many jobs the load has started.
  size_t jobCount() {
    auto jobs = app_->currentJobManager();
    return jobs.ok() ? (*jobs)->snapshots("", 200).size() : 0;
  }

  // The workspace's component in `relativeRoot` built by `buildSystem`.
  devtools::projectComponent component(const std::string& relativeRoot, const std::string& buildSystem) {
    auto state = app_->services()->snapshot();
    if (state->workspace) {
      for (const auto& found : state->workspace->Components) {
        if (found.RelativeRoot == relativeRoot && found.BuildSystem == buildSystem) return found;
      }
    }
    ADD_FAILURE() << "no " << buildSystem << " component in \"" << relativeRoot << "\"";
    return {};
  }
  std::string componentID(const std::string& relativeRoot, const std::string& buildSystem) {
    return component(relativeRoot, buildSystem).ID;
  }

  // An npm project in `dir` ("" for the root) with left-pad-fixture 1.0.0
  // installed.
  void npmProject(const std::string& dir) {
    const std::string prefix = dir.empty() ? "" : dir + "/";
    write(prefix + "package.json", fixtureManifest);
    write(prefix + "node_modules/left-pad-fixture/package.json",
          R"({"name": "left-pad-fixture", "version": "1.0.0", "main": "index.js"})");
    write(prefix + "node_modules/left-pad-fixture/index.js", "module.exports = (s) => s;\n");
  }

  void goModule(const std::string& dir, const std::string& module) {
    write(dir.empty() ? "go.mod" : dir + "/go.mod", "module " + module + "\n\ngo 1.19\n");
  }

  // A stand-in for a program, found before the search path as the
  // project's own node_modules/.bin entry: written as <name>-standin there,
  // and linked from <name> the way npm links a package's programs.
  void localStandin(const std::string& dir, const std::string& name, const std::string& script) {
    const std::string bin = (dir.empty() ? "" : dir + "/") + "node_modules/.bin/";
    write(bin + name + "-standin", script);
    ASSERT_EQ(::chmod(path(bin + name + "-standin").c_str(), 0755), 0);
    std::error_code err;
    std::filesystem::create_symlink(name + "-standin", path(bin + name), err);
    ASSERT_FALSE(err) << "link " << path(bin + name) << ": " << err.message();
  }
};

}  // namespace projectdepstest
