// posix_spawn set-up shared by the command runner and the host program.
#include "base/process_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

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

}  // namespace

int spawnInOwnGroup(const spawnRequest& request, pid_t& pid) {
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

  std::vector<char*> args = nullTerminated(request.argv);
  std::vector<char*> envp;
  if (request.env != nullptr) envp = nullTerminated(*request.env);
  char** environment = request.env != nullptr ? envp.data() : environ;
  return request.searchPath
             ? ::posix_spawnp(&pid, request.path.c_str(), &setup.actions, &setup.attr, args.data(), environment)
             : ::posix_spawn(&pid, request.path.c_str(), &setup.actions, &setup.attr, args.data(), environment);
}

}  // namespace base
