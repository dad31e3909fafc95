// Child start-up shared by the command runner and the host program:
// posix_spawn, or fork and exec when the child must die with its parent.
#include "base/process_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace base {
namespace {

// Releases what posix_spawn needed, on every way out.
struct spawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actionsReady = false;
  bool attrReady = false;
  ~spawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attrReady) posix_spawnattr_destroy(&attr);
  }
};

std::vector<char*> nullTerminated(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const std::string& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

[[noreturn]] void reportAndExit(int report, int err) {
  (void)!::write(report, &err, sizeof err);
  ::_exit(127);
}

// `fd` as the child's descriptor `target`, inherited across exec.
int dupTo(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0);
  return ::dup2(fd, target) < 0 ? -1 : 0;
}

// The child between fork and exec. Other threads may have held any lock at
// the fork, so only async-signal-safe calls on what the parent prepared.
// A failure's errno goes to `report` (close-on-exec: a successful exec
// closes it empty).
[[noreturn]] void becomeProgram(const spawnRequest& request, char* const* argv, char* const* envp, pid_t parent,
                                int report) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  // SIGKILL, SIGSTOP and the C library's own signals refuse; they need nothing.
  for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &byDefault, nullptr);
  if (::setpgid(0, 0) != 0) reportAndExit(report, errno);
  if (::prctl(PR_SET_PDEATHSIG, request.parentDeathSignal) != 0) reportAndExit(report, errno);
  // A parent that died before the signal was armed would never send it.
  if (::getppid() != parent) ::_exit(127);
  if (request.stdinFd >= 0) {
    if (dupTo(request.stdinFd, STDIN_FILENO) != 0) reportAndExit(report, errno);
  } else {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || dupTo(null, STDIN_FILENO) != 0) reportAndExit(report, errno);
    if (null != STDIN_FILENO) ::close(null);
  }
  if (request.stdoutFd >= 0 && dupTo(request.stdoutFd, STDOUT_FILENO) != 0) reportAndExit(report, errno);
  if (request.stderrFd >= 0 && dupTo(request.stderrFd, STDERR_FILENO) != 0) reportAndExit(report, errno);
  if (!request.dir.empty() && ::chdir(request.dir.c_str()) != 0) reportAndExit(report, errno);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(request.path.c_str(), argv, envp);
  reportAndExit(report, errno);
}

int forkWithParentDeathSignal(const spawnRequest& request, char* const* argv, char* const* envp, pid_t& pid) {
  if (request.searchPath) return EINVAL;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return err;
  }
  if (child == 0) becomeProgram(request, argv, envp, parent, report[1]);
  ::close(report[1]);
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got > 0) {
    // It never ran the program: reap it here, the caller knows no pid.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return err != 0 ? err : EIO;
  }
  pid = child;
  return 0;
}

}  // namespace

int spawnInOwnGroup(const spawnRequest& request, pid_t& pid) {
  std::vector<char*> args = nullTerminated(request.argv);
  std::vector<char*> envp;
  if (request.env != nullptr) envp = nullTerminated(*request.env);
  char** environment = request.env != nullptr ? envp.data() : environ;
  if (request.parentDeathSignal != 0) return forkWithParentDeathSignal(request, args.data(), environment, pid);

  spawnSetup setup;
  int rc = posix_spawn_file_actions_init(&setup.actions);
  setup.actionsReady = rc == 0;
  if (rc == 0) rc = posix_spawnattr_init(&setup.attr);
  setup.attrReady = setup.actionsReady && rc == 0;
  if (rc == 0) {
    rc = request.stdinFd >= 0
             ? posix_spawn_file_actions_adddup2(&setup.actions, request.stdinFd, STDIN_FILENO)
             : posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0 && request.stdoutFd >= 0) {
    rc = posix_spawn_file_actions_adddup2(&setup.actions, request.stdoutFd, STDOUT_FILENO);
  }
  if (rc == 0 && request.stderrFd >= 0) {
    rc = posix_spawn_file_actions_adddup2(&setup.actions, request.stderrFd, STDERR_FILENO);
  }
  if (rc == 0 && !request.dir.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, request.dir.c_str());
  }
  // Process group id = its pid.
  if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attr, 0);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (rc != 0) return rc;
  return request.searchPath
             ? ::posix_spawnp(&pid, request.path.c_str(), &setup.actions, &setup.attr, args.data(), environment)
             : ::posix_spawn(&pid, request.path.c_str(), &setup.actions, &setup.attr, args.data(), environment);
}

}  // namespace base
