// The plug-in process: started from an argument vector (never a shell) in a
// process group of its own, with pipes on its standard input and output and
// its standard error inherited. The child is always reaped: an object that
// dies with its child still running kills the group first.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace host {

struct ExitStatus {
  bool exited = false;  // true: ended by exit(code); false: by `signal`
  int code = 0;
  int signal = 0;

  bool success() const { return exited && code == 0; }
  // "exit code 3" or "signal 9 (SIGKILL)".
  std::string describe() const;
};

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH when it has no slash) with argv.
  // Fails with "start plug-in <path>: <reason>".
  static base::Result<std::unique_ptr<ChildProcess>> spawn(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Our ends of the pipes, close-on-exec. Ownership passes to the caller;
  // each may be taken once (later calls give -1).
  int takeStdinWriteFd();
  int takeStdoutReadFd();

  // The exit status once the child has ended and been reaped; does not block.
  std::optional<ExitStatus> poll();
  // Waits up to `bound` for the child to end; gives up early when `stop`
  // (optional) ends.
  std::optional<ExitStatus> waitFor(std::chrono::nanoseconds bound, const base::ContextPtr& stop = nullptr);
  // SIGKILL to the whole process group, then reaps the child.
  ExitStatus kill();

 private:
  ChildProcess(pid_t pid, int stdinWrite, int stdoutRead);

  pid_t pid_;
  int stdinWrite_;
  int stdoutRead_;
  std::optional<ExitStatus> status_;  // set once reaped
};

}  // namespace host
