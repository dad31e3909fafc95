// A benchmark's child process on a pair of pipes: its standard input and
// output are ours, its standard error goes to /dev/null or stays ours.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/process_spawn.h"

namespace bench {

struct pipedChild {
  pid_t pid = -1;
  int in = -1;   // the child's standard input (our write end)
  int out = -1;  // the child's standard output (our read end)
};

// Aborts when the child cannot be started: a benchmark without it measures nothing.
inline pipedChild spawnWithPipes(const std::string& path, bool silenceStderr) {
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) std::abort();
  const int devNull = silenceStderr ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  base::spawnRequest request;
  request.path = path;
  request.argv = {path};
  request.stdinFd = toChild[0];
  request.stdoutFd = fromChild[1];
  request.stderrFd = devNull;
  pipedChild child;
  if (base::spawnInOwnGroup(request, child.pid) != 0) std::abort();
  if (devNull >= 0) ::close(devNull);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  child.in = toChild[1];
  child.out = fromChild[0];
  return child;
}

}  // namespace bench
