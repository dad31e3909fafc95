// Child start-up shared by the command runner and the host program:
// posix_spawn, or our own clone and exec when the child must die with its
// parent.
#include "base/process_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

extern char** environ;

// The C library's clone under its own exported name. ThreadSanitizer's
// wrapper of `clone` treats the child as a forked copy and records that in
// its state, which a child sharing our memory would write into ours.
extern "C" int __clone(int (*fn)(void*), void* childStack, int flags, void* arg, ...);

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

// What the child reads and reports while it shares our memory: plain
// values only, prepared before the clone.
struct childStart {
  const char* path;
  const char* dir;  // null: ours
  char* const* argv;
  char* const* envp;
  int stdinFd;  // -1: /dev/null
  int stdoutFd;
  int stderrFd;
  int parentDeathSignal;
  pid_t parent;
  int err;  // why the program could not be run; 0 when it runs
};

// The kernel's own sigaction layout (the C library's differs).
struct kernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

// The child's code runs on a stack of its own in our memory while the thread
// that started it waits, so it uses nothing but system calls: no C library
// function that keeps state, and nothing a sanitizer would record (its
// records are ours).
#define DEVTOOLS_CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined")))

// `fd` as descriptor `target`, inherited across exec.
DEVTOOLS_CHILD_CODE long childDup(int fd, int target) {
  return fd == target ? ::syscall(SYS_fcntl, fd, F_SETFD, 0) : ::syscall(SYS_dup3, fd, target, 0);
}

// The child between clone and exec; reports a failure in `err` and ends.
DEVTOOLS_CHILD_CODE int becomeProgram(void* arg) {
  childStart* start = static_cast<childStart*>(arg);
  // Every signal at its default, then none blocked (all were blocked while
  // our handlers could still have run here).
  kernelSigaction byDefault{};
  byDefault.handler = SIG_DFL;
  for (long sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, &byDefault, nullptr, sizeof(uint64_t));
  }
  if (::syscall(SYS_setpgid, 0, 0) != 0) goto failed;
  if (start->parentDeathSignal != 0) {
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, start->parentDeathSignal, 0, 0, 0) != 0) goto failed;
    // A parent that died before the signal was armed would never send it.
    if (::syscall(SYS_getppid) != start->parent) ::syscall(SYS_exit, 127);
  }
  if (start->stdinFd >= 0) {
    if (childDup(start->stdinFd, STDIN_FILENO) < 0) goto failed;
  } else {
    const long null = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
    if (null < 0 || childDup(static_cast<int>(null), STDIN_FILENO) < 0) goto failed;
    if (null != STDIN_FILENO) ::syscall(SYS_close, null);
  }
  if (start->stdoutFd >= 0 && childDup(start->stdoutFd, STDOUT_FILENO) < 0) goto failed;
  if (start->stderrFd >= 0 && childDup(start->stderrFd, STDERR_FILENO) < 0) goto failed;
  if (start->dir != nullptr && ::syscall(SYS_chdir, start->dir) != 0) goto failed;
  {
    const uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  }
  ::syscall(SYS_execve, start->path, start->argv, start->envp);
failed:
  start->err = errno;
  ::syscall(SYS_exit, 127);
  return 127;
}

#undef DEVTOOLS_CHILD_CODE

// posix_spawn's own way, with one more step: clone sharing our memory (no
// copy of our page tables, which made fork cost tens of milliseconds in a
// large process), this thread waiting until the child has run exec or
// ended.
int cloneWithParentDeathSignal(const spawnRequest& request, char* const* argv, char* const* envp, pid_t& pid) {
  if (request.searchPath) return EINVAL;
  constexpr size_t stackSize = 64 * 1024;
  void* stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return errno;
  childStart start{request.path.c_str(),
                   request.dir.empty() ? nullptr : request.dir.c_str(),
                   argv,
                   envp,
                   request.stdinFd,
                   request.stdoutFd,
                   request.stderrFd,
                   request.parentDeathSignal,
                   ::getpid(),
                   0};
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  const pid_t child =
      ::__clone(becomeProgram, static_cast<char*>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int cloneErr = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::munmap(stack, stackSize);
  if (child < 0) return cloneErr;
  if (start.err != 0) {
    // It never ran the program: reap it here, the caller knows no pid.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return start.err;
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
  if (request.parentDeathSignal != 0) return cloneWithParentDeathSignal(request, args.data(), environment, pid);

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
