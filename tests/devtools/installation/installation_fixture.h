// The installation feature over test services on a private data directory,
// with stand-in programs for the package managers, sudo and toolchains
// (apt-get-standin, brew-standin, git-standin, ..., each linked from the
// real program's name) in a directory of their own that becomes the whole
// search path, so that no test installs anything on this machine or depends
// on what it has installed.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "devtools/core/store_fixture.h"
#include "devtools/core/test_services.h"
#include "devtools/installation/installation_tools.h"

namespace installationtest {

// The whole text of a small file ("" when it cannot be read).
inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// Stand-in programs in one directory. Each is written as <name>-standin and
// found under the real program's name, a link to it, since the code under
// test looks programs up by name. A recording stand-in appends its call to
// calls.log as "<name> [arg] [arg]..." (the name it was run by) and then
// runs the shell text it was given; a present one only answers version
// probes, as an installed program would. They reach other programs by
// absolute path only: their directory is the whole search path.
class standInPrograms {
 public:
  explicit standInPrograms(std::string dir) : dir_(std::move(dir)), log_(dir_ + "/calls.log") {}

  const std::string& dir() const { return dir_; }
  // Where the code finds the stand-in of `name`: the link named like it.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& log() const { return log_; }

  std::string recording(const std::string& name, const std::string& then = "") const {
    return write(name,
                 "{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; printf '\\n'; } >> '" +
                     log_ + "'\n" + then);
  }
  std::string present(const std::string& name) const { return write(name, "echo '" + name + " version 0-standin'"); }

  // The recorded calls, one a line, oldest first.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream in(fileText(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  // Writes <name>-standin and links <name> to it; the link's path.
  std::string write(const std::string& name, const std::string& body) const {
    const std::string file = path(name) + "-standin";
    std::ofstream(file, std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), 0755);
    std::error_code err;
    std::filesystem::remove(path(name), err);  // a link from an earlier write
    err.clear();
    std::filesystem::create_symlink(name + "-standin", path(name), err);
    EXPECT_FALSE(err) << "link " << path(name) << ": " << err.message();
    return path(name);
  }

  std::string dir_;
  std::string log_;
};

// A package manager stand-in that "installs" a package by writing a present
// stand-in of the program into its own directory, as <program>-standin
// linked from <program> (ripgrep's program is rg).
inline std::string installingPackageManager(const standInPrograms& standIns, const std::string& name) {
  const std::string dir = "'" + standIns.dir() + "'";
  return standIns.recording(name,
                            "for last in \"$@\"; do :; done\n"
                            "program=$last; [ \"$last\" = ripgrep ] && program=rg\n"
                            "printf '#!/bin/sh\\necho %s installed-standin\\n' \"$program\" > " +
                                dir + "/\"$program-standin\"\n/bin/chmod 755 " + dir +
                                "/\"$program-standin\"\n/bin/ln -sf \"$program-standin\" " + dir + "/\"$program\"");
}

// The ids of live (not zombie) processes in process group `group`.
inline std::vector<int> liveGroupMembers(int group) {
  std::vector<int> members;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return members;
  while (dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid pgrp ...": the command may hold spaces, so read
    // from the last parenthesis.
    const std::string stat = fileText("/proc/" + name + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    int parent = 0;
    int pgrp = 0;
    if (!(fields >> state >> parent >> pgrp)) continue;
    if (pgrp == group && state != "Z") members.push_back(std::stoi(name));
  }
  ::closedir(proc);
  return members;
}

class installationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(standInDir_);
    standIns_.emplace(standInDir_);
    // Go must never reach the network in tests.
    ::setenv("GOPROXY", "off", 1);
    ::setenv("GOFLAGS", "-mod=mod", 1);
    const char* path = ::getenv("PATH");
    searchPath_ = path != nullptr ? path : "";
    ::setenv("PATH", standInDir_.c_str(), 1);
  }
  void TearDown() override {
    if (harness_) harness_->OnUnload(base::background()).ignore();
    ::setenv("PATH", searchPath_.c_str(), 1);
  }

  // Loads the feature with the given settings on the data directory.
  void load(base::Json settings = base::Json::object()) {
    settings["data_dir"] = data_;
    harness_ = std::make_shared<devtools::testing::toolHarness>();
    installer_ = std::make_shared<devtools::dependencyInstaller>(harness_->services());
    harness_->offer(devtools::installationTools(harness_->services(), installer_));
    ASSERT_FALSE(harness_->OnLoad(base::background(), settings));
  }

  // A tool call; the failure text, or "" and the result's data.
  struct answer {
    std::string error;
    base::Json data;
  };
  answer installApp(const base::Json& args) {
    auto outcome = harness_->Execute(base::background(), "install_app", args);
    if (outcome.error) return {outcome.error.text(), base::Json()};
    if (!outcome.value) return {"no result", base::Json()};
    if (!outcome.value->Success) return {outcome.value->Error, base::Json()};
    return {"", outcome.value->Data.value_or(base::Json())};
  }
  // install_app with "install" for the names.
  answer install(const std::vector<std::string>& names, bool force = false) {
    return installApp(base::Json::object({{"action", "install"}, {"dependencies", names}, {"force", force}}));
  }

  // The snapshot once the job has ended (the wait gives up after four
  // minutes so that a hung job fails the test instead of hanging it).
  base::Json finished(const std::string& jobID) {
    auto jobs = harness_->currentJobManager();
    if (!jobs.ok()) return base::Json();
    for (int i = 0; i < 8; i++) {
      auto snap = (*jobs)->wait(jobID, std::chrono::seconds(30));
      if (!snap.ok()) return base::Json();
      const std::string status = (*snap)["status"].get<std::string>();
      if (status != "queued" && status != "running") return *snap;
    }
    ADD_FAILURE() << "job " << jobID << " did not end";
    return base::Json();
  }

  // The job's snapshot with its whole log, now.
  base::Json current(const std::string& jobID) {
    auto jobs = harness_->currentJobManager();
    if (!jobs.ok()) return base::Json();
    auto snap = (*jobs)->storedSnapshot(jobID, true, 0);
    return snap.ok() ? *snap : base::Json();
  }

  // Waits (a minute at most) until `path` exists.
  static bool appears(const std::string& path) {
    for (int i = 0; i < 1200 && !exists(path); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return exists(path);
  }

  void setSetting(const std::string& key, const base::Json& value) {
    auto store = harness_->currentStore();
    ASSERT_TRUE(store.ok());
    ASSERT_FALSE((*store)->setSetting(key, value));
  }

  // The names of a result's dependency records (or failure entries).
  static std::vector<std::string> names(const base::Json& records) {
    std::vector<std::string> out;
    if (!records.is_array()) return out;
    for (const auto& record : records) out.push_back(record["name"].get<std::string>());
    return out;
  }

  // The real search path, as the test started.
  const std::string& searchPath() const { return searchPath_; }

  // Both removed with everything in them when the test ends.
  storetest::TempDir dataTemp_;
  storetest::TempDir standInTemp_;
  const std::string data_ = dataTemp_.path();
  const std::string standInDir_ = standInTemp_.join("standins");
  std::optional<standInPrograms> standIns_;
  std::shared_ptr<devtools::testing::toolHarness> harness_;
  std::shared_ptr<devtools::dependencyInstaller> installer_;

 private:
  std::string searchPath_;
};

}  // namespace installationtest
