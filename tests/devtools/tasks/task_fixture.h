// The task tools loaded beside the workspace tools on a private data
// directory, with a project tree in a second temporary directory, for tests
// that run real programs as tasks.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "devtools/diagnostics/diagnostics_app_fixture.h"
#include "devtools/tasks/task_tools.h"

namespace taskstest {

class taskToolsTest : public diagnosticstest::diagnosticsAppTest {
 protected:
  void offerMore(diagnosticstest::diagnosticsHarness& harness) override {
    harness.offer(devtools::taskTools(harness.services()));
  }

  // A tool call; the failure text, or "" and the result's data.
  answer call(const std::string& tool, const base::Json& args, const base::ContextPtr& ctx = base::background()) {
    return callTool(tool, args, ctx);
  }
  base::Json finished(const std::string& jobID) { return endedJob(jobID); }

  // Waits until the job's log holds `text` (a minute at most).
  bool logShows(const std::string& jobID, const std::string& text) {
    auto jobs = app_->currentJobManager();
    if (!jobs.ok()) return false;
    for (int i = 0; i < 1200; i++) {
      auto job = (*jobs)->get(jobID);
      if (job && job->snapshot(true, 0)["log"].get<std::string>().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The identifier of the first task whose id ends with `suffix`.
  std::string taskID(const std::string& suffix) {
    auto state = app_->services()->snapshot();
    for (const auto& task : state->workspace->Tasks) {
      if (task.ID.size() >= suffix.size() && task.ID.compare(task.ID.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return task.ID;
      }
    }
    ADD_FAILURE() << "no task ending in " << suffix;
    return "";
  }

  // The go.mod of a module rooted at `dir` ("" for the workspace root).
  void goModule(const std::string& dir, const std::string& module) {
    write(dir.empty() ? "go.mod" : dir + "/go.mod", "module " + module + "\n\ngo 1.19\n");
  }
};

// A small file's bytes ("" when it cannot be read).
inline std::string readSmallFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// Process ids whose command line is exactly `argv` (the process table as
// /proc shows it), for checking that nothing a task started outlived it.
inline std::vector<int> processesRunning(const std::vector<std::string>& argv) {
  std::string wanted;
  for (const auto& a : argv) wanted += a + std::string(1, '\0');
  std::vector<int> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (readSmallFile("/proc/" + name + "/cmdline") != wanted) continue;
    // A zombie waiting for its parent has ended already.
    const std::string statText = readSmallFile("/proc/" + name + "/stat");
    const size_t close = statText.rfind(')');
    if (close != std::string::npos && close + 2 < statText.size() && statText[close + 2] == 'Z') continue;
    found.push_back(std::stoi(name));
  }
  ::closedir(proc);
  return found;
}

// Waits a little for processes that were killed to leave the table.
inline std::vector<int> processesLeft(const std::vector<std::string>& argv) {
  for (int i = 0; i < 50; i++) {
    std::vector<int> left = processesRunning(argv);
    if (left.empty()) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return processesRunning(argv);
}

}  // namespace taskstest
