// Starting a program the way every child of this system starts: from an
// argument vector (never a shell), with posix_spawn, in a process group of
// its own (so one kill reaches everything it starts), with no signal blocked
// and every signal at its default disposition (we ignore SIGPIPE; it must
// not), and with the given descriptors as its standard streams.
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
};

// Starts the program and stores its pid. Returns 0, or the errno value of
// the failure (nothing was started then). The caller still owns and closes
// the descriptors it passed.
int spawnInOwnGroup(const spawnRequest& request, pid_t& pid);

}  // namespace base
