// The workspace watcher: an inotify watch on every directory of the
// workspace (ignored project directories left out), so that files written by
// editors and programs outside the host trigger automatic checks.
//
// Threads: the watcher runs one loop thread of its own, which alone reads
// the notifier and owns the watch map, and calls schedule without holding
// any lock. start and close may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "base/result.h"

namespace devtools {

// Whether `path` lies below an ignored project directory under `root`: an
// element of the path below the root (the last one included) is an ignored
// project directory name, in any letter case, or a checker's cache
// (".ruff_cache", ".mypy_cache", ".pytest_cache"). Elements of the root and its
// ancestors never count; the root itself and paths outside it are never
// ignored.
bool ignoredWatchPath(std::string_view root, std::string_view path);

// One inotify instance's watches: its descriptor and the directory each
// watch descriptor stands for. Not owned: whoever created `fd` closes it.
struct workspaceWatches {
  int fd = -1;
  std::map<int, std::string> dirs{};  // watch descriptor -> directory path
};

// Watches `dir` and all its subdirectories. Fails with "watch path does not
// exist: <dir>" when dir is missing or not a directory (symbolic links
// followed). Below dir, entries are taken depth-first in byte order, and
// symbolic links, files and ignored project directories (with all below
// them) are left out; an entry that reports an error is skipped, and an
// unreadable directory is watched but not entered. A failure to add a watch
// that is not the entry's own (the watch limit, an unusable notifier) ends
// the walk and is returned.
base::Error addWorkspaceWatchTree(workspaceWatches& watches, const std::string& dir);

// The error for a watch on `dir` that inotify_add_watch refused with
// `errnoValue`; the watch limit says which setting to raise.
base::Error watchAddError(const std::string& dir, int errnoValue);

class workspaceWatcher {
 public:
  // Called on the watcher's own thread with each path to check (absolute).
  // It must not throw or destroy the watcher; a close from there stops the
  // loop once it returns, and a later close or the destructor joins it.
  using scheduleCheck = std::function<void(const std::string& path)>;

  // Creates the notifier, watches `root` with its subtree and starts the
  // loop. Fails with "watch path does not exist: <root>", the notifier's
  // creation error or the first error adding a watch; everything set up is
  // closed then and no thread runs.
  static base::Result<std::unique_ptr<workspaceWatcher>> start(const std::string& root, scheduleCheck schedule);

  // Stops the loop, joins its thread and closes the notifier; the error is
  // the notifier's close error. Safe to call more than once and from several
  // threads at once; later calls return no error.
  base::Error close();

  ~workspaceWatcher();
  workspaceWatcher(const workspaceWatcher&) = delete;
  workspaceWatcher& operator=(const workspaceWatcher&) = delete;

 private:
  workspaceWatcher(std::string root, scheduleCheck schedule, workspaceWatches watches, int stopFd);
  void run();
  void handleEvents(const char* buffer, size_t length);

  const std::string root_;
  const scheduleCheck schedule_;
  workspaceWatches watches_;  // the loop's own once started
  int stopFd_ = -1;           // eventfd, readable once the loop must end
  std::atomic<bool> stopping_{false};
  std::mutex closeMu_;  // serializes close; the loop never takes it
  bool closed_ = false;  // under closeMu_
  std::thread loop_;
};

}  // namespace devtools
