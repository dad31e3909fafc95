// One program started for the command runner: looked up on the
// application's PATH, started in a process group of its own with /dev/null
// as input and a pipe per output stream, killed by the kernel should this
// process die first, entered in the table of running groups (and so in the
// data directory's records) while it runs, killed as a group and always
// reaped.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace devtools {

// Go's exec.LookPath on the application's own PATH: names holding a slash
// are returned unchanged; otherwise the first executable regular file in a
// PATH entry. Fails with `exec: "name": executable file not found in $PATH`.
base::Result<std::string> lookPath(const std::string& name);

// The application's environment followed by the extra variables as
// "name=value"; of entries with the same name only the later one is kept.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>* extra);

// How a process ended.
struct processExit {
  bool exited = false;  // ended by exit(); otherwise by `signal`
  int code = 0;
  int signal = 0;
  bool coreDumped = false;
  int waitErrno = 0;  // waiting failed: nothing is known of the end

  // The exit status, -1 when a signal ended it, 0 when waiting failed.
  int exitCode() const { return waitErrno != 0 ? 0 : exited ? code : -1; }
  bool success() const { return waitErrno == 0 && exited && code == 0; }
  // Go's wording: "exit status 3", "signal: killed", "wait: <reason>".
  std::string describe() const;
};

class childProcess {
 public:
  // Starts `path` with the argument vector `argv` (argv[0] is the name the
  // caller used) in `dir` (ours when empty) with exactly `env`. Fails with
  // "chdir <dir>: <reason>" or "fork/exec <path>: <reason>".
  static base::Result<std::unique_ptr<childProcess>> start(const std::string& path,
                                                           const std::vector<std::string>& argv,
                                                           const std::string& dir, const std::vector<std::string>& env);
  // Kills and reaps a process still unreaped; closes our pipe ends.
  ~childProcess();
  childProcess(const childProcess&) = delete;
  childProcess& operator=(const childProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Our non-blocking, close-on-exec read ends of its standard output and
  // standard error.
  int stdoutFd() const { return stdout_; }
  int stderrFd() const { return stderr_; }

  // Blocks until the process has ended but leaves it unreaped: the zombie
  // keeps its process group id reserved, so killGroup cannot reach a
  // stranger that reused the number.
  void waitExited();
  // SIGKILL to the whole group, unless already reaped. Any thread; quick.
  void killGroup();
  // Reaps the process (waiting when needed); killGroup does nothing after.
  processExit reap();

 private:
  childProcess(pid_t pid, int stdoutFd, int stderrFd) : pid_(pid), stdout_(stdoutFd), stderr_(stderrFd) {}

  const pid_t pid_;
  const int stdout_;
  const int stderr_;
  std::mutex mu_;
  bool reaped_ = false;  // under mu_
  processExit status_;   // under mu_, once reaped
};

}  // namespace devtools
