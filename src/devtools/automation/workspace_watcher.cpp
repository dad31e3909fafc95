// The workspace watcher: the tree walk that adds a watch per directory and
// the loop that turns inotify events into checks to schedule.
#include "devtools/automation/workspace_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/paths.h"
#include "base/scope_exit.h"
#include "devtools/workspace/project_detection.h"

namespace devtools {
namespace {

// Directories never watched: the ignored project directories, and the
// caches checkers write into the project on every run (Ruff, mypy,
// pytest). A write there would set off the next check, and that one the
// next, for as long as the watcher runs.
bool skippedWatchDirectory(std::string_view name) {
  if (ignoredProjectDirectory(name)) return true;
  for (std::string_view cache : {".ruff_cache", ".mypy_cache", ".pytest_cache"}) {
    if (name == cache) return true;
  }
  return false;
}

// Close-write rather than modify: one editor save is one event, not one per
// write call. Deletions and attribute changes need no check. IN_ONLYDIR keeps
// a directory replaced by a file since its listing from being watched.
constexpr uint32_t watchedEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_EXCL_UNLINK | IN_ONLYDIR;
constexpr size_t eventBufferBytes = 64 * 1024;

// The watcher whose loop runs on this thread, if any.
thread_local const workspaceWatcher* loopOfThisThread = nullptr;

// Failures that belong to one entry (it vanished, changed kind, is not ours
// to read) rather than to the notifier: the entry is skipped.
bool entryError(int err) {
  return err == ENOENT || err == ENOTDIR || err == EACCES || err == ELOOP || err == ENAMETOOLONG;
}

// The subdirectories of `path` worth entering, in byte order; none when the
// directory cannot be read to the end.
std::vector<std::string> subdirectories(const std::string& path, bool followLink) {
  std::vector<std::string> names;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  base::ScopeExit closeDir([dir] { ::closedir(dir); });
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) names.clear();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || skippedWatchDirectory(name)) continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      isDirectory = S_ISDIR(st.st_mode);
    }
    if (isDirectory) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// addWorkspaceWatchTree, also telling which watches the walk reached.
base::Error watchTree(workspaceWatches& watches, const std::string& dir, std::set<int>& reached) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return base::errorf("watch path does not exist: {}", dir);
  const int rootWd = ::inotify_add_watch(watches.fd, dir.c_str(), watchedEvents);
  if (rootWd < 0) return watchAddError(dir, errno);
  watches.dirs[rootWd] = dir;
  reached.insert(rootWd);

  // Depth-first in byte order: children go on the stack last name first.
  std::vector<std::string> pending;
  auto push = [&pending](const std::string& parent, const std::vector<std::string>& names) {
    for (auto name = names.rbegin(); name != names.rend(); ++name) pending.push_back(base::joinPath(parent, *name));
  };
  push(dir, subdirectories(dir, true));
  while (!pending.empty()) {
    const std::string path = std::move(pending.back());
    pending.pop_back();
    const int wd = ::inotify_add_watch(watches.fd, path.c_str(), watchedEvents | IN_DONT_FOLLOW);
    if (wd < 0) {
      if (entryError(errno)) continue;
      return watchAddError(path, errno);
    }
    // A directory met again (a bind mount of an ancestor) keeps its first
    // path and is not entered twice, so a mount loop cannot walk forever.
    if (!reached.insert(wd).second) continue;
    watches.dirs[wd] = path;
    push(path, subdirectories(path, false));
  }
  return {};
}

}  // namespace

bool ignoredWatchPath(std::string_view root, std::string_view path) {
  const base::Result<std::string> relative = base::relPath(root, path);
  if (!relative.ok() || *relative == "." || base::relativePathLeavesBase(*relative)) return false;
  std::string_view rest = *relative;
  for (;;) {
    const size_t slash = rest.find('/');
    if (skippedWatchDirectory(rest.substr(0, slash))) return true;
    if (slash == std::string_view::npos) return false;
    rest.remove_prefix(slash + 1);
  }
}

base::Error watchAddError(const std::string& dir, int errnoValue) {
  if (errnoValue == ENOSPC) {
    return base::errorf("watch {}: the inotify watch limit is reached (raise fs.inotify.max_user_watches): {}", dir,
                        std::strerror(errnoValue));
  }
  return base::errorf("watch {}: {}", dir, std::strerror(errnoValue));
}

base::Error addWorkspaceWatchTree(workspaceWatches& watches, const std::string& dir) {
  std::set<int> reached;
  return watchTree(watches, dir, reached);
}

workspaceWatcher::workspaceWatcher(std::string root, scheduleCheck schedule, workspaceWatches watches, int stopFd)
    : root_(std::move(root)), schedule_(std::move(schedule)), watches_(std::move(watches)), stopFd_(stopFd) {}

workspaceWatcher::~workspaceWatcher() { close().ignore(); }

base::Result<std::unique_ptr<workspaceWatcher>> workspaceWatcher::start(const std::string& root,
                                                                        scheduleCheck schedule) {
  base::Result<std::string> absRoot = base::absPath(root);
  if (!absRoot.ok()) return absRoot.error();
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return base::errorf("create workspace watcher: {}", std::strerror(errno));
  base::ScopeExit closeNotifier([fd] { ::close(fd); });
  workspaceWatches watches{fd, {}};
  if (base::Error err = addWorkspaceWatchTree(watches, *absRoot)) return err;
  const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) return base::errorf("create workspace watcher: {}", std::strerror(errno));
  base::ScopeExit closeStop([stopFd] { ::close(stopFd); });

  std::unique_ptr<workspaceWatcher> watcher(
      new workspaceWatcher(std::move(*absRoot), std::move(schedule), std::move(watches), stopFd));
  // The watcher owns both descriptors now; its close releases them on
  // every way out, a failed thread start included.
  closeNotifier.release();
  closeStop.release();
  try {
    watcher->loop_ = std::thread(&workspaceWatcher::run, watcher.get());
  } catch (const std::system_error& e) {
    return base::errorf("start workspace watcher: {}", e.what());
  }
  return watcher;
}

base::Error workspaceWatcher::close() {
  stopping_.store(true);
  // From schedule: the loop sees the flag as soon as schedule returns; the
  // thread is joined by a later close on another thread.
  if (loopOfThisThread == this) return {};
  std::lock_guard lock(closeMu_);
  if (closed_) return {};
  closed_ = true;
  const uint64_t one = 1;
  (void)!::write(stopFd_, &one, sizeof one);
  if (loop_.joinable()) loop_.join();
  base::Error err;
  if (::close(watches_.fd) != 0) err = base::errorf("close workspace watcher: {}", std::strerror(errno));
  watches_.fd = -1;
  ::close(stopFd_);
  stopFd_ = -1;
  return err;
}

void workspaceWatcher::run() {
  loopOfThisThread = this;
  std::unique_ptr<char[]> buffer(new char[eventBufferBytes]);
  while (!stopping_.load()) {
    pollfd fds[2] = {{watches_.fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    // A long burst is drained a buffer at a time, looking for a stop
    // request between buffers and between events.
    while (!stopping_.load()) {
      const ssize_t n = ::read(watches_.fd, buffer.get(), eventBufferBytes);
      if (n > 0) {
        handleEvents(buffer.get(), static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // Any other failure (or an empty read) means the notifier is unusable.
      return;
    }
  }
}

void workspaceWatcher::handleEvents(const char* buffer, size_t length) {
  size_t offset = 0;
  while (offset + sizeof(inotify_event) <= length && !stopping_.load()) {
    inotify_event event{};
    std::memcpy(&event, buffer + offset, sizeof event);
    const char* nameStart = buffer + offset + sizeof event;
    offset += sizeof event + event.len;
    if (offset > length) return;
    const std::string_view name(nameStart, ::strnlen(nameStart, event.len));

    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      // Events were lost. A fresh walk from the root watches directories
      // created meanwhile (re-adding an existing watch only renames it), and
      // watches the walk no longer reaches (directories moved away unseen)
      // are dropped so they cannot report under stale paths. Lost files are
      // not guessed at.
      std::set<int> reached;
      if (watchTree(watches_, root_, reached).ok()) {
        for (auto it = watches_.dirs.begin(); it != watches_.dirs.end();) {
          if (reached.contains(it->first)) {
            ++it;
            continue;
          }
          ::inotify_rm_watch(watches_.fd, it->first);
          it = watches_.dirs.erase(it);
        }
      }
      continue;
    }
    if ((event.mask & IN_IGNORED) != 0) {
      watches_.dirs.erase(event.wd);
      continue;
    }
    const auto dir = watches_.dirs.find(event.wd);
    if (dir == watches_.dirs.end() || name.empty()) continue;
    const std::string path = base::joinPath(dir->second, name);
    const bool isDirectory = (event.mask & IN_ISDIR) != 0;

    // A directory moved away stops reporting under its old path; when it
    // lands inside the workspace its IN_MOVED_TO watches it again.
    if (isDirectory && (event.mask & IN_MOVED_FROM) != 0) {
      const std::string below = path + "/";
      for (auto it = watches_.dirs.begin(); it != watches_.dirs.end();) {
        if (it->second != path && !it->second.starts_with(below)) {
          ++it;
          continue;
        }
        ::inotify_rm_watch(watches_.fd, it->first);
        it = watches_.dirs.erase(it);
      }
    }
    // Watched before it is scheduled, so whoever sees the directory's check
    // can rely on files written in it afterwards being seen. Files written
    // before the watch existed are not; a failure here only loses those.
    if (isDirectory && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && !skippedWatchDirectory(name)) {
      addWorkspaceWatchTree(watches_, path).ignore();
    }
    if ((event.mask & (IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO)) != 0 &&
        !ignoredWatchPath(root_, path)) {
      schedule_(path);
    }
  }
}

}  // namespace devtools
