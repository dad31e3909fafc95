// Starting children: both ways (posix_spawn, and fork with a parent-death
// signal) give the same child: its own group, /dev/null as input, no signal
// blocked or ignored, the given directory, and a start failure's errno. Only
// the second kind dies with the process that started it.
#include "base/process_spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace base {
namespace {

struct captured {
  int rc = -1;
  std::string out;
  int exitCode = -1;
};

// Starts the request with its output into a pipe, reads it to the end and
// reaps the child.
captured runCaptured(spawnRequest request) {
  captured result;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  request.stdoutFd = pipeFds[1];
  pid_t pid = -1;
  result.rc = spawnInOwnGroup(request, pid);
  ::close(pipeFds[1]);
  char buf[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], buf, sizeof buf)) > 0;) result.out.append(buf, static_cast<size_t>(got));
  ::close(pipeFds[0]);
  if (result.rc != 0) return result;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The value of one "Name:\tvalue" line of /proc/<pid>/status text.
std::string statusField(const std::string& status, const std::string& name) {
  std::istringstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) {
      std::string value = line.substr(name.size() + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  }
  return "";
}

class SpawnWaysTest : public ::testing::TestWithParam<int> {
 protected:
  spawnRequest request(std::string path, std::vector<std::string> argv) const {
    spawnRequest r;
    r.path = std::move(path);
    r.argv = std::move(argv);
    r.parentDeathSignal = GetParam();
    return r;
  }
};

TEST_P(SpawnWaysTest, ChildHasItsOwnGroupAndNoInheritedSignalState) {
  // What this process does to signals must not reach the child.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGHUP);
  sigset_t previousMask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previousAction {};
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previousAction), 0);
  captured status = runCaptured(request("/bin/cat", {"cat", "/proc/self/status"}));
  ::sigaction(SIGUSR2, &previousAction, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

  ASSERT_EQ(status.rc, 0);
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(statusField(status.out, "NSpgid"), statusField(status.out, "NSpid")) << status.out;
  EXPECT_EQ(statusField(status.out, "PPid"), std::to_string(::getpid()));
  // Signals 1 to 31 (the C library keeps its own two above them).
  auto standardSignals = [&](const char* field) {
    return std::stoull(statusField(status.out, field), nullptr, 16) & ((uint64_t{1} << 31) - 1);
  };
  EXPECT_EQ(standardSignals("SigBlk"), 0u) << status.out;
  EXPECT_EQ(standardSignals("SigIgn"), 0u) << status.out;

  captured input = runCaptured(request("/bin/readlink", {"readlink", "/proc/self/fd/0"}));
  ASSERT_EQ(input.rc, 0);
  EXPECT_EQ(input.out, "/dev/null\n");
}

TEST_P(SpawnWaysTest, RunsInTheGivenDirectoryWithTheGivenEnvironment) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("spawn-dir-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  spawnRequest r = request("/bin/sh", {"sh", "-c", "pwd; echo \"$ONLY\""});
  r.dir = dir.string();
  const std::vector<std::string> env = {"ONLY=given"};
  r.env = &env;
  captured ran = runCaptured(r);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(ran.rc, 0);
  EXPECT_EQ(ran.out, dir.string() + "\ngiven\n");
}

TEST_P(SpawnWaysTest, StartFailuresReturnTheirErrno) {
  const std::filesystem::path plainFile =
      std::filesystem::temp_directory_path() / ("spawn-not-a-program-" + std::to_string(::getpid()));
  std::ofstream(plainFile) << "text\n";
  std::filesystem::permissions(plainFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  struct failure {
    std::string path;
    std::string dir;
    int errnoValue;
  };
  const failure cases[] = {
      {"/nonexistent/program", "", ENOENT},
      {"/bin/true", "/nonexistent/dir", ENOENT},
      {plainFile.string(), "", EACCES},
  };
  for (const failure& c : cases) {
    spawnRequest r = request(c.path, {c.path});
    r.dir = c.dir;
    pid_t pid = -1;
    EXPECT_EQ(spawnInOwnGroup(r, pid), c.errnoValue) << c.path << " in " << c.dir;
  }
  std::filesystem::remove(plainFile);
}

// Whether `pid` runs nothing any more or is bound to: gone, a zombie, or
// with SIGKILL pending (delivery takes a moment after the send).
bool endedOrEnding(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string status;
  for (std::string line; std::getline(in, line);) status += line + "\n";
  if (status.empty()) return true;
  if (statusField(status, "State").rfind("Z", 0) == 0) return true;
  const uint64_t killBit = uint64_t{1} << (SIGKILL - 1);
  for (const char* pending : {"SigPnd", "ShdPnd"}) {
    if ((std::stoull(statusField(status, pending), nullptr, 16) & killBit) != 0) return true;
  }
  return false;
}

// Forks a process that starts `sleep` with the given parent-death signal and
// reports its pid; kills that process with SIGKILL and reaps it. The kernel
// sends the parent-death signal while the parent exits, before it can be
// reaped, so the answer is known at once (but for a moment's delivery).
std::optional<bool> childEndsWithItsParent(int parentDeathSignal) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t parent = ::fork();
  if (parent < 0) return std::nullopt;
  if (parent == 0) {
    spawnRequest r;
    r.path = "/bin/sleep";
    r.argv = {"sleep", "600"};
    r.parentDeathSignal = parentDeathSignal;
    pid_t child = -1;
    if (spawnInOwnGroup(r, child) != 0) ::_exit(1);
    (void)!::write(pipeFds[1], &child, sizeof child);
    for (;;) ::pause();
  }
  ::close(pipeFds[1]);
  pid_t child = -1;
  const bool reported = ::read(pipeFds[0], &child, sizeof child) == sizeof child;
  ::close(pipeFds[0]);
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  if (!reported) return std::nullopt;
  // A signal already taken but not yet acted on shows nowhere for a moment.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  bool ended = endedOrEnding(child);
  while (!ended && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = endedOrEnding(child);
  }
  if (!ended) ::kill(child, SIGKILL);
  return ended;
}

TEST_P(SpawnWaysTest, OnlyAChildWithAParentDeathSignalEndsWithItsParent) {
  std::optional<bool> ended = childEndsWithItsParent(GetParam());
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, GetParam() != 0);
}

INSTANTIATE_TEST_SUITE_P(BothWays, SpawnWaysTest, ::testing::Values(0, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& way) {
                           return way.param == 0 ? std::string("PosixSpawn") : std::string("ForkWithParentDeathSignal");
                         });

TEST(SpawnTest, ParentDeathSignalWantsAResolvedPath) {
  spawnRequest r;
  r.path = "true";
  r.searchPath = true;
  r.argv = {"true"};
  r.parentDeathSignal = SIGKILL;
  pid_t pid = -1;
  EXPECT_EQ(spawnInOwnGroup(r, pid), EINVAL);
}

}  // namespace
}  // namespace base
