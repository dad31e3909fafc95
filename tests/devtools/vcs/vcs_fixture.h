// A real git repository in a temporary directory opened as the workspace of
// the workspace and version control tools over test services. Git reads no
// configuration of this machine: HOME points at an empty directory, the
// system file is off, and the repository carries its own identity.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/paths.h"
#include "devtools/core/command_runner.h"
#include "devtools/core/test_services.h"
#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/vcs/vcs_tools.h"
#include "devtools/workspace/open_workspace.h"
#include "devtools/workspace/fixture_tree.h"
#include "devtools/workspace/workspace_tools.h"

namespace vcstest {

using texts = std::vector<std::string>;

// A JSON list of the texts, as the tools take "paths" and give "args".
inline base::Json list(const texts& items) {
  base::Json out = base::Json::array();
  for (const std::string& item : items) out.push_back(item);
  return out;
}

inline base::Json plain(const base::Json& value) {
  auto text = base::encodeJson(value);
  if (!text.ok()) return base::Json();
  auto parsed = base::parseJson(*text);
  return parsed.ok() ? *parsed : base::Json();
}

// Every name below `dir` (recursively, .git left out), for checking that a
// call created nothing.
inline std::set<std::string> treeNames(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    names.insert(it->path().lexically_relative(dir).string());
  }
  return names;
}

class vcsToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    git({"init", "-q", "-b", "main"});
    git({"config", "user.name", "Vcs Tester"});
    git({"config", "user.email", "tester@example.com"});
    git({"config", "commit.gpgsign", "false"});
  }
  void TearDown() override {
    if (app_) app_->OnUnload(base::background()).ignore();
  }

  // Loads the tools on the data directory; opens the repository as the
  // workspace unless told not to.
  void load(bool openWorkspace = true) {
    if (app_) {
      ASSERT_FALSE(app_->OnUnload(base::background()));
    }
    app_ = std::make_shared<devtools::testing::toolHarness>();
    app_->offer(devtools::workspaceTools(app_->services(), devtools::workspaceExtensions{}));
    app_->offer(devtools::vcsTools(app_->services()));
    ASSERT_FALSE(app_->OnLoad(base::background(), base::Json::object({{"data_dir", data_}})));
    if (!openWorkspace) return;
    auto opened = app_->Execute(base::background(), "open_workspace", base::Json::object({{"root", root_}}));
    ASSERT_FALSE(opened.error) << opened.error.text();
    ASSERT_TRUE(opened.value && opened.value->Success) << (opened.value ? opened.value->Error : "");
  }

  // Git run directly, for setting up and checking the repository; author
  // and committer dates are fixed so that log records are predictable.
  // Fails the test when git does, unless the failure is expected.
  std::string git(const std::vector<std::string>& args, bool mayFail = false) {
    const std::map<std::string, std::string> env = {{"GIT_AUTHOR_DATE", "2024-01-02T03:04:05+02:00"},
                                                    {"GIT_COMMITTER_DATE", "2024-01-02T03:04:05+02:00"}};
    auto [result, err] =
        devtools::runCommand(base::background(), nullptr, "git", args, root_, &env, std::chrono::seconds(60), 0);
    if (!mayFail) {
      EXPECT_FALSE(err) << err.text();
    }
    return result.Stdout;
  }

  void write(const std::string& relative, const std::string& content) { repo_.file(relative, content); }

  // Writes the files and commits them with the message.
  void commit(const std::map<std::string, std::string>& files, const std::string& message) {
    for (const auto& [name, content] : files) {
      write(name, content);
      git({"add", "--", name});
    }
    git({"commit", "-q", "-m", message});
  }

  // a.txt and b.txt committed, then both changed in the working tree.
  void commitTwoFilesAndChangeThem() {
    commit({{"a.txt", "a\n"}, {"b.txt", "b\n"}}, "first");
    write("a.txt", "a changed\n");
    write("b.txt", "b changed\n");
  }

  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // What the repository looks like: status, head and branches, for
  // checking that a call changed nothing.
  std::string repositoryState() {
    return git({"status", "--porcelain=v2", "--branch", "--untracked-files=all"}) +
           git({"rev-parse", "HEAD"}, true) + git({"branch", "--list"}) + git({"diff", "--cached", "--name-only"});
  }

  // The git the tools resolve, as their plans name it.
  std::string gitPath() const {
    return devtools::resolveDependency(devtools::workspaceDependencies(*app_->services()->snapshot()), "git").path;
  }

  // A tool call: the error (the call's, or the failed result's) and the
  // result's data when there is a result.
  struct answer {
    std::string error;
    base::Json data;
  };
  answer call(const std::string& tool, const base::Json& args) {
    auto outcome = app_->Execute(base::background(), tool, args);
    answer out;
    if (outcome.error) out.error = outcome.error.text();
    if (outcome.value) {
      if (!outcome.value->Success && out.error.empty()) out.error = outcome.value->Error;
      out.data = plain(outcome.value->Data.value_or(base::Json()));
    }
    return out;
  }

  // Records a toolchain path the way the settings tool would.
  void setDependencyPath(const std::string& name, const std::string& executable) {
    auto store = app_->currentStore();
    ASSERT_TRUE(store.ok());
    ASSERT_FALSE((*store)->setSetting("dependency_paths", base::Json::object({{name, executable}})));
  }

  workspacetest::fixtureTree repo_;
  workspacetest::fixtureTree dataDir_;
  workspacetest::fixtureTree homeDir_;
  const std::string root_ = repo_.root();
  const std::string data_ = dataDir_.root();
  const std::string home_ = homeDir_.root();
  std::shared_ptr<devtools::testing::toolHarness> app_;
};

}  // namespace vcstest
