// The workspace watcher over real inotify and real temporary trees: which
// paths count as ignored, the watch walk, what outside writes, creations,
// moves and deletions schedule, start failures, closing, and bursts large
// enough to overflow the kernel's event queue.
//
// Nothing here measures time: a test waits (up to a generous bound) for the
// paths it expects, and proves that something was not scheduled by writing a
// later sentinel file and waiting for that one first.
#include "devtools/automation/workspace_watcher.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/scope_exit.h"
#include "devtools/workspace/fixture_tree.h"

namespace devtools {
namespace {

using namespace std::chrono_literals;
using workspacetest::fixtureTree;
using paths = std::vector<std::string>;

// Long enough for a loaded machine; a passing test never waits this long.
constexpr auto eventWait = 10s;

// The paths the watcher scheduled.
class scheduledPaths {
 public:
  workspaceWatcher::scheduleCheck callback() {
    return [this](const std::string& path) {
      {
        std::lock_guard lock(mu_);
        seen_.insert(path);
      }
      cv_.notify_all();
    };
  }

  bool waitFor(const std::string& path, std::chrono::milliseconds bound = eventWait) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [&] { return seen_.contains(path); });
  }

  // The distinct paths seen so far, sorted.
  paths distinct() const {
    std::lock_guard lock(mu_);
    return paths(seen_.begin(), seen_.end());
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> seen_;
};

// The paths scheduled before a sentinel written now: a path missing here
// was not scheduled, since its event would have come before the sentinel's.
paths scheduledBeforeSentinel(fixtureTree& tree, scheduledPaths& scheduled, const std::string& sentinel) {
  tree.file(sentinel, "s");
  EXPECT_TRUE(scheduled.waitFor(tree.path(sentinel))) << sentinel;
  paths seen = scheduled.distinct();
  std::erase(seen, tree.path(sentinel));
  return seen;
}

// After a burst the kernel queue may still be full, and a file written then
// is lost with everything else; new sentinels are written until one gets
// through. Events queue in order, so once one is seen, whatever came before
// it (an overflow included) has been handled. False when none arrives.
bool sentinelGetsThrough(fixtureTree& tree, scheduledPaths& scheduled) {
  const auto giveUp = std::chrono::steady_clock::now() + eventWait;
  for (int i = 0; std::chrono::steady_clock::now() < giveUp; ++i) {
    const std::string name = "sentinel-" + std::to_string(i) + ".txt";
    tree.file(name, "s");
    if (scheduled.waitFor(tree.path(name), 200ms)) return true;
  }
  return false;
}

std::unique_ptr<workspaceWatcher> mustStart(const std::string& root, workspaceWatcher::scheduleCheck schedule) {
  base::Result<std::unique_ptr<workspaceWatcher>> started = workspaceWatcher::start(root, std::move(schedule));
  if (!started.ok()) throw std::runtime_error("start: " + started.error().text());
  return std::move(*started);
}

// The watched directories of a fresh notifier in the order their watches
// were added (watch descriptors only grow within one instance).
paths watchOrder(const workspaceWatches& watches) {
  paths order;
  for (const auto& [wd, dir] : watches.dirs) order.push_back(dir);
  return order;
}

// A notifier of the test's own, closed at the end of the test.
struct testNotifier {
  workspaceWatches watches{::inotify_init1(IN_CLOEXEC), {}};
  testNotifier() {
    if (watches.fd < 0) throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
  }
  ~testNotifier() { ::close(watches.fd); }
  testNotifier(const testNotifier&) = delete;
  testNotifier& operator=(const testNotifier&) = delete;
};

TEST(IgnoredWatchPath, JudgesOnlyTheElementsBelowTheRoot) {
  struct Case {
    const char* name;
    std::string root;
    std::string path;
    bool ignored;
  };
  const std::vector<Case> cases = {
      {"root under a build directory", "/home/u/build/ws", "/home/u/build/ws/src/main.go", false},
      {"root named like an ignored directory", "/tmp/node_modules", "/tmp/node_modules/a.js", false},
      {"nested node_modules", "/ws", "/ws/web/node_modules/left-pad/index.js", true},
      {"the ignored directory itself", "/ws", "/ws/web/node_modules", true},
      {".git", "/ws", "/ws/.git/index", true},
      {"upper-case Node_Modules", "/ws", "/ws/Node_Modules/x.js", true},
      {"build as the last element", "/ws", "/ws/cmd/build", true},
      {"a name that merely contains one", "/ws", "/ws/rebuild/node_modules.txt", false},
      {"unclean path", "/ws/", "/ws//src/./../vendor/x.go", true},
      {"the root itself", "/ws", "/ws", false},
      {"a path outside the root", "/ws", "/other/build/x.go", false},
      {"a sibling sharing the root's prefix", "/ws", "/ws2/vendor/x.go", false},
      // Checkers write their caches on every run; watching them would loop.
      {"ruff's cache", "/ws", "/ws/.ruff_cache/0.5.0/123", true},
      {"pytest's cache in a package", "/ws", "/ws/pkg/.pytest_cache/v/cache/lastfailed", true},
      {"a file named like a cache", "/ws", "/ws/.mypy_cache.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ignoredWatchPath(c.root, c.path), c.ignored) << c.root << " " << c.path;
  }
}

TEST(AddWorkspaceWatchTree, WatchesDirectoriesDepthFirstInByteOrderAndLeavesOutTheRest) {
  fixtureTree tree;
  // The starting directory is watched whatever its name.
  tree.dir("build/b").dir("build/a/x").dir("build/B");
  tree.file("build/a/file.txt").file("build/node_modules/pkg/index.js").dir("build/.git/objects");
  tree.dir("build/Build/y").dir("build/a/Vendor/z").dir("outside/deep");
  tree.symlink(tree.path("outside"), "build/link");
  testNotifier notifier;

  ASSERT_TRUE(addWorkspaceWatchTree(notifier.watches, tree.path("build")).ok());

  const std::string root = tree.path("build");
  EXPECT_EQ(watchOrder(notifier.watches), (paths{root, root + "/B", root + "/a", root + "/a/x", root + "/b"}));
}

TEST(AddWorkspaceWatchTree, StartingDirectoryMustBeADirectoryLinksFollowed) {
  fixtureTree tree;
  tree.file("file.txt").dir("real/sub").symlink(tree.path("real"), "link");
  testNotifier notifier;

  EXPECT_EQ(addWorkspaceWatchTree(notifier.watches, tree.path("missing")).text(),
            "watch path does not exist: " + tree.path("missing"));
  EXPECT_EQ(addWorkspaceWatchTree(notifier.watches, tree.path("file.txt")).text(),
            "watch path does not exist: " + tree.path("file.txt"));
  EXPECT_TRUE(notifier.watches.dirs.empty());

  ASSERT_TRUE(addWorkspaceWatchTree(notifier.watches, tree.path("link")).ok());
  EXPECT_EQ(watchOrder(notifier.watches), (paths{tree.path("link"), tree.path("link/sub")}));
}

TEST(AddWorkspaceWatchTree, FailureToAddAWatchIsReturned) {
  fixtureTree tree;
  tree.dir("a/b");
  workspaceWatches unusable{-1, {}};

  const base::Error err = addWorkspaceWatchTree(unusable, tree.root());

  EXPECT_EQ(err.text(), "watch " + tree.root() + ": " + std::strerror(EBADF));
  EXPECT_TRUE(unusable.dirs.empty());
}

TEST(AddWorkspaceWatchTree, EntriesThatCannotBeReadAreSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  fixtureTree tree;
  tree.dir("locked/inner").dir("listable/inner").dir("z");
  tree.lock("locked").lock("listable");
  // Readable but not searchable: the directory itself can be watched, what
  // is below it cannot.
  ASSERT_EQ(::chmod(tree.path("listable").c_str(), 0444), 0);
  testNotifier notifier;

  ASSERT_TRUE(addWorkspaceWatchTree(notifier.watches, tree.root()).ok());

  EXPECT_EQ(watchOrder(notifier.watches), (paths{tree.root(), tree.path("listable"), tree.path("z")}));
}

TEST(WatchAddError, WatchLimitNamesTheSettingToRaise) {
  const std::string limit = watchAddError("/ws/src", ENOSPC).text();
  EXPECT_NE(limit.find("watch /ws/src: "), std::string::npos) << limit;
  EXPECT_NE(limit.find("fs.inotify.max_user_watches"), std::string::npos) << limit;

  EXPECT_EQ(watchAddError("/ws/src", EACCES).text(), std::string("watch /ws/src: ") + std::strerror(EACCES));
}

TEST(WorkspaceWatcher, OutsideWriteToAnExistingFileIsScheduled) {
  fixtureTree tree;
  tree.file("src/main.go", "package main\n");
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.root(), scheduled.callback());

  tree.file("src/main.go", "package main\n\nfunc main() {}\n");

  EXPECT_TRUE(scheduled.waitFor(tree.path("src/main.go")));
}

TEST(WorkspaceWatcher, DirectoryCreatedAfterStartIsWatched) {
  fixtureTree tree;
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.root(), scheduled.callback());

  std::filesystem::create_directory(tree.path("later"));
  // The directory is watched before its own check is scheduled.
  ASSERT_TRUE(scheduled.waitFor(tree.path("later")));
  tree.file("later/inside.txt", "x");

  EXPECT_TRUE(scheduled.waitFor(tree.path("later/inside.txt")));
}

TEST(WorkspaceWatcher, WritesInsideIgnoredDirectoriesScheduleNothing) {
  fixtureTree tree;
  tree.file("node_modules/pkg/index.js").dir(".git").dir("src");
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.root(), scheduled.callback());

  tree.file("node_modules/x.js", "1").file("node_modules/pkg/index.js", "2").file(".git/index", "3");
  // Created after start, at the top and deeper down.
  std::filesystem::create_directory(tree.path("vendor"));
  std::filesystem::create_directory(tree.path("src/Build"));
  tree.file("vendor/x.go", "4").file("src/Build/out.o", "5");

  EXPECT_EQ(scheduledBeforeSentinel(tree, scheduled, "sentinel.txt"), paths{});
}

TEST(WorkspaceWatcher, DeletingAFileSchedulesNothing) {
  fixtureTree tree;
  tree.file("old.txt", "x").file("dir/gone.txt", "y");
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.root(), scheduled.callback());

  std::filesystem::remove(tree.path("old.txt"));
  std::filesystem::remove_all(tree.path("dir"));

  EXPECT_EQ(scheduledBeforeSentinel(tree, scheduled, "sentinel.txt"), paths{});
}

TEST(WorkspaceWatcher, MovingAFileSchedulesTheOldAndTheNewName) {
  fixtureTree tree;
  tree.file("a.txt", "x").dir("sub");
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.root(), scheduled.callback());

  std::filesystem::rename(tree.path("a.txt"), tree.path("sub/b.txt"));

  EXPECT_TRUE(scheduled.waitFor(tree.path("a.txt")));
  EXPECT_TRUE(scheduled.waitFor(tree.path("sub/b.txt")));
}

TEST(WorkspaceWatcher, MovedDirectoryReportsUnderItsNewName) {
  fixtureTree tree;
  tree.file("before/deep/f.txt", "x");
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.root(), scheduled.callback());

  std::filesystem::rename(tree.path("before"), tree.path("after"));
  ASSERT_TRUE(scheduled.waitFor(tree.path("after")));
  tree.file("after/deep/f.txt", "y");

  ASSERT_TRUE(scheduled.waitFor(tree.path("after/deep/f.txt")));
  EXPECT_EQ(scheduled.distinct(), (paths{tree.path("after"), tree.path("after/deep/f.txt"), tree.path("before")}));
}

TEST(WorkspaceWatcher, DirectoryMovedOutOfTheWorkspaceStopsReporting) {
  fixtureTree tree;
  tree.file("ws/leaving/f.txt", "x").dir("elsewhere");
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.path("ws"), scheduled.callback());

  std::filesystem::rename(tree.path("ws/leaving"), tree.path("elsewhere/leaving"));
  ASSERT_TRUE(scheduled.waitFor(tree.path("ws/leaving")));
  tree.file("elsewhere/leaving/f.txt", "y");

  EXPECT_EQ(scheduledBeforeSentinel(tree, scheduled, "ws/sentinel.txt"), (paths{tree.path("ws/leaving")}));
}

TEST(WorkspaceWatcher, SymlinkToADirectoryOutsideIsNotFollowed) {
  fixtureTree tree;
  tree.file("outside/lib.go", "x").dir("ws").symlink(tree.path("outside"), "ws/linked");
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.path("ws"), scheduled.callback());

  tree.file("outside/lib.go", "y").file("outside/new.go", "z");

  EXPECT_EQ(scheduledBeforeSentinel(tree, scheduled, "ws/sentinel.txt"), paths{});
}

TEST(WorkspaceWatcher, RootReachedThroughASymlinkIsFollowed) {
  fixtureTree tree;
  tree.dir("real").symlink(tree.path("real"), "link");
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.path("link"), scheduled.callback());

  tree.file("real/a.txt", "x");

  EXPECT_TRUE(scheduled.waitFor(tree.path("link/a.txt")));
}

TEST(WorkspaceWatcher, StartingOnARemovedRootFails) {
  fixtureTree tree;
  tree.dir("gone").file("file.txt");
  std::filesystem::remove(tree.path("gone"));
  scheduledPaths scheduled;

  const auto removed = workspaceWatcher::start(tree.path("gone"), scheduled.callback());
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().text(), "watch path does not exist: " + tree.path("gone"));

  const auto file = workspaceWatcher::start(tree.path("file.txt"), scheduled.callback());
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().text(), "watch path does not exist: " + tree.path("file.txt"));
}

TEST(WorkspaceWatcher, CloseTwiceIsHarmless) {
  fixtureTree tree;
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.root(), scheduled.callback());

  EXPECT_TRUE(watcher->close().ok());
  EXPECT_TRUE(watcher->close().ok());
}

TEST(WorkspaceWatcher, CloseFromTwoThreadsAtOnceIsSafe) {
  fixtureTree tree;
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.root(), scheduled.callback());
  base::Error first;
  base::Error second;

  std::thread a([&] { first = watcher->close(); });
  std::thread b([&] { second = watcher->close(); });
  a.join();
  b.join();

  EXPECT_TRUE(first.ok()) << first.text();
  EXPECT_TRUE(second.ok()) << second.text();
}

TEST(WorkspaceWatcher, CloseFromScheduleEndsTheLoop) {
  fixtureTree tree;
  std::atomic<workspaceWatcher*> self{nullptr};
  std::mutex mu;
  std::condition_variable cv;
  bool called = false;
  base::Error fromCallback = base::Error::make("close not called");
  auto watcher = mustStart(tree.root(), [&](const std::string&) {
    const base::Error err = self.load()->close();
    std::lock_guard lock(mu);
    fromCallback = err;
    called = true;
    cv.notify_all();
  });
  self.store(watcher.get());

  tree.file("a.txt", "x");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, eventWait, [&] { return called; }));
  }

  EXPECT_TRUE(fromCallback.ok()) << fromCallback.text();
  // Joins the loop, which has ended: a loop still running would hang here.
  EXPECT_TRUE(watcher->close().ok());
}

TEST(WorkspaceWatcher, BurstOfTenThousandWritesKeepsTheWatcherWorking) {
  fixtureTree tree;
  tree.dir("burst");
  scheduledPaths scheduled;
  auto watcher = mustStart(tree.root(), scheduled.callback());

  for (int i = 0; i < 10000; ++i) {
    std::ofstream out(tree.path("burst/f" + std::to_string(i) + ".txt"));
    out << i;
    ASSERT_TRUE(out) << i;
  }

  // Whether the queue overflowed on the way depends on the machine; either
  // way the watcher keeps going and reports what it saw.
  ASSERT_TRUE(sentinelGetsThrough(tree, scheduled));
  const paths seen = scheduled.distinct();
  const std::string burst = tree.path("burst/");
  EXPECT_GT(std::count_if(seen.begin(), seen.end(), [&](const std::string& p) { return p.starts_with(burst); }), 0);
}

// Blocks the loop inside schedule while far more events than the kernel
// queues are produced, so that the creation of a directory is lost; the
// re-walk after the overflow must still watch it.
TEST(WorkspaceWatcher, QueueOverflowWatchesDirectoriesCreatedMeanwhile) {
  int queueLimit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
  if (queueLimit <= 0 || queueLimit > 200000) GTEST_SKIP() << "event queue limit " << queueLimit;
  fixtureTree tree;
  tree.dir("flood");
  scheduledPaths scheduled;
  std::mutex mu;
  std::condition_variable cv;
  bool blocked = false;
  bool released = false;
  const std::string gate = tree.path("gate.txt");
  auto record = scheduled.callback();
  auto watcher = mustStart(tree.root(), [&](const std::string& path) {
    record(path);
    if (path != gate) return;
    std::unique_lock lock(mu);
    blocked = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  });
  auto release = [&] {
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
  };
  base::ScopeExit releaseOnExit(release);

  tree.file("gate.txt", "g");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, eventWait, [&] { return blocked; }));
  }
  // Two events per file (create, close-write): the queue fills well before the end.
  for (int i = 0; i < queueLimit; ++i) {
    std::ofstream out(tree.path("flood/f" + std::to_string(i)));
    ASSERT_TRUE(out) << i;
  }
  std::filesystem::create_directory(tree.path("late"));
  release();

  ASSERT_TRUE(sentinelGetsThrough(tree, scheduled));
  tree.file("late/inside.txt", "x");
  EXPECT_TRUE(scheduled.waitFor(tree.path("late/inside.txt")));
}

}  // namespace
}  // namespace devtools
