// Plug-in process start-up with posix_spawn, and reaping with a bound.
#include "host/child_process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "base/process_spawn.h"

extern char** environ;

namespace host {

std::string ExitStatus::describe() const {
  if (exited) return fmt::format("exit code {}", code);
  const char* name = ::sigabbrev_np(signal);
  return name != nullptr ? fmt::format("signal {} (SIG{})", signal, name) : fmt::format("signal {}", signal);
}

namespace {

ExitStatus decodeWaitStatus(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

base::Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return base::Error::make("start plug-in: no executable given");
  const std::string& path = argv.front();
  auto failure = [&](int err) { return base::errorf("start plug-in {}: {}", path, std::strerror(err)); };

  // [0] child's end, [1] ours; all close-on-exec, dup2 clears it on 0 and 1.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0) return failure(errno);
  if (::pipe2(out, O_CLOEXEC) != 0) {
    int saved = errno;
    closeIfOpen(in[0]);
    closeIfOpen(in[1]);
    return failure(saved);
  }
  auto closeAll = [&] {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1]}) closeIfOpen(*fd);
  };

  base::spawnRequest request;
  request.path = path;
  request.searchPath = true;
  request.argv = argv;
  request.stdinFd = in[0];
  request.stdoutFd = out[1];
  pid_t pid = -1;
  if (const int rc = base::spawnInOwnGroup(request, pid); rc != 0) {
    closeAll();
    return failure(rc);
  }
  closeIfOpen(in[0]);
  closeIfOpen(out[1]);
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, in[1], out[0]));
}

ChildProcess::ChildProcess(pid_t pid, int stdinWrite, int stdoutRead)
    : pid_(pid), stdinWrite_(stdinWrite), stdoutRead_(stdoutRead) {}

ChildProcess::~ChildProcess() {
  closeIfOpen(stdinWrite_);
  closeIfOpen(stdoutRead_);
  if (!poll()) (void)kill();
}

int ChildProcess::takeStdinWriteFd() {
  int fd = stdinWrite_;
  stdinWrite_ = -1;
  return fd;
}

int ChildProcess::takeStdoutReadFd() {
  int fd = stdoutRead_;
  stdoutRead_ = -1;
  return fd;
}

std::optional<ExitStatus> ChildProcess::poll() {
  if (status_) return status_;
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &raw, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) {
    status_ = decodeWaitStatus(raw);
  } else if (got < 0) {
    // Not our child any more (ECHILD): nothing left to wait for.
    status_ = ExitStatus{};
  }
  return status_;
}

std::optional<ExitStatus> ChildProcess::waitFor(std::chrono::nanoseconds bound, const base::ContextPtr& stop) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (auto s = poll()) return s;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline || (stop && stop->done())) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

ExitStatus ChildProcess::kill() {
  if (status_) return *status_;
  // The unreaped leader keeps the group id reserved, so this cannot hit a
  // stranger.
  ::killpg(pid_, SIGKILL);
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &raw, 0);
  } while (got < 0 && errno == EINTR);
  status_ = got == pid_ ? decodeWaitStatus(raw) : ExitStatus{};
  return *status_;
}

}  // namespace host
