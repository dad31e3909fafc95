// Start-up, PATH lookup, environment merging, group kill and reaping for
// the command runner's child processes.
#include "devtools/core/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "base/process_spawn.h"
#include "devtools/core/running_command_groups.h"

extern char** environ;

namespace devtools {
namespace {

// strerror in the lower-case form error texts use ("no such file or directory").
std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Go's findExecutable: a regular file the effective user may execute.
bool isExecutableFile(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

processExit decodeWaitStatus(int raw) {
  processExit s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
    s.coreDumped = WCOREDUMP(raw);
  }
  return s;
}

}  // namespace

std::string processExit::describe() const {
  if (waitErrno != 0) return "wait: " + errnoText(waitErrno);
  if (exited) return fmt::format("exit status {}", code);
  const char* description = ::sigdescr_np(signal);
  std::string text = description != nullptr ? description : fmt::format("signal {}", signal);
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return fmt::format("signal: {}{}", text, coreDumped ? " (core dumped)" : "");
}

base::Result<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view entries = path != nullptr ? path : "";
  while (path != nullptr) {
    const size_t colon = entries.find(':');
    std::string dir(entries.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) {
      // A hit in a relative entry would depend on our working directory.
      if (candidate.front() != '/') {
        return base::errorf("exec: \"{}\": cannot run executable found relative to current directory", name);
      }
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    entries.remove_prefix(colon + 1);
  }
  return base::Error::make(fmt::format("exec: \"{}\": executable file not found in $PATH", name),
                           base::ErrorKind::notFound);
}

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>* extra) {
  std::vector<std::string> all;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) all.emplace_back(*entry);
  if (extra != nullptr) {
    for (const auto& [key, value] : *extra) all.push_back(key + "=" + value);
  }
  // Keep the last entry of each name, at its own position.
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> out;
  out.reserve(all.size());
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const std::string_view entry = *it;
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      out.push_back(*it);
      continue;
    }
    if (seen.insert(entry.substr(0, eq)).second) out.push_back(*it);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

base::Result<std::unique_ptr<childProcess>> childProcess::start(const std::string& path,
                                                                const std::vector<std::string>& argv,
                                                                const std::string& dir,
                                                                const std::vector<std::string>& env) {
  // As Go does, a missing directory is reported as such rather than as a
  // failed exec.
  if (!dir.empty()) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return base::errorf("chdir {}: {}", dir, errnoText(errno));
  }
  auto failure = [&](int err) { return base::errorf("fork/exec {}: {}", path, errnoText(err)); };
  // A NUL byte would silently cut an argument or variable short; the
  // program is not started rather than given something else.
  auto holdsNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (holdsNul(path) || holdsNul(dir) || std::any_of(argv.begin(), argv.end(), holdsNul) ||
      std::any_of(env.begin(), env.end(), holdsNul)) {
    return failure(EINVAL);
  }

  // [0] ours, [1] the child's; close-on-exec everywhere, dup2 clears it on
  // the child's 1 and 2.
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return failure(errno);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int saved = errno;
    closeFd(out[0]);
    closeFd(out[1]);
    return failure(saved);
  }
  auto closeAll = [&] {
    for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) closeFd(*fd);
  };

  base::spawnRequest request;
  request.path = path;
  request.argv = argv;
  request.env = &env;
  request.dir = dir;
  request.stdoutFd = out[1];
  request.stderrFd = err[1];
  // Killed with us: nothing we started keeps running for its whole time
  // limit once we are gone (what it started in turn is found through the
  // records of running groups).
  request.parentDeathSignal = SIGKILL;
  pid_t pid = -1;
  if (const int rc = base::spawnInOwnGroup(request, pid); rc != 0) {
    closeAll();
    return failure(rc);
  }
  closeFd(out[1]);
  closeFd(err[1]);
  runningCommandGroups::started(pid);
  // The copiers wait in poll so that they can also be told to stop.
  for (int fd : {out[0], err[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<childProcess>(new childProcess(pid, out[0], err[0]));
}

childProcess::~childProcess() {
  bool reaped = false;
  {
    std::lock_guard lock(mu_);
    reaped = reaped_;
  }
  if (!reaped) {
    killGroup();
    (void)reap();
  }
  ::close(stdout_);
  ::close(stderr_);
}

void childProcess::waitExited() {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

void childProcess::killGroup() {
  std::lock_guard lock(mu_);
  if (reaped_) return;
  ::kill(-pid_, SIGKILL);
  // Also the process itself, should it have left its group.
  ::kill(pid_, SIGKILL);
}

processExit childProcess::reap() {
  waitExited();
  std::lock_guard lock(mu_);
  if (reaped_) return status_;
  // While the zombie leader holds the group id.
  runningCommandGroups::ending(pid_);
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &raw, 0);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) {
    status_ = decodeWaitStatus(raw);
  } else {
    // Someone else reaped it (ECHILD): nothing is known of its end.
    status_ = processExit{};
    status_.waitErrno = errno;
  }
  reaped_ = true;
  return status_;
}

}  // namespace devtools
