// Starting a program the way every child of this system starts: from an
// argument vector (never a shell), in a process group of its own (so one
// kill reaches everything it starts), with no signal blocked and every
// signal at its default disposition (we ignore SIGPIPE and block the
// termination signals; it must not), and with the given descriptors as its
// standard streams. posix_spawn does it, unless the child must also die with
// its parent: that needs a step of our own between clone and exec.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace base {

struct spawnRequest {
  std::string path;  // the program
  bool searchPath = false;  // look a name without a slash up on PATH
  std::vector<std::string> argv;
  const std::vector<std::string>* env = nullptr;  // "name=value"; null: this process's environment
  std::string dir;  // working directory; empty: ours
  int stdinFd = -1;   // -1: /dev/null
  int stdoutFd = -1;  // -1: inherited
  int stderrFd = -1;  // -1: inherited
  // Sent to the child when the thread that started it ends (with the whole
  // process, for instance by SIGKILL); 0: none. Set-user-ID programs drop
  // it when they start. Only without searchPath.
  int parentDeathSignal = 0;
};

// Starts the program and stores its pid. Returns 0, or the errno value of
// the failure (nothing was started then; EINVAL for a parent-death signal
// together with searchPath). The caller still owns and closes
// the descriptors it passed.
int spawnInOwnGroup(const spawnRequest& request, pid_t& pid);

}  // namespace base
