// Runs a program for an end-to-end test: standard input from /dev/null,
// standard output and error captured, the exit status reaped. Output can be
// awaited while the program runs, so a test can act at a known moment.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace testsupport {

class ProcessHarness {
 public:
  explicit ProcessHarness(const std::vector<std::string>& argv) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (rc != 0) {
      ADD_FAILURE() << "spawn " << argv[0] << ": " << std::strerror(rc);
      pid_ = -1;
    }
  }

  ~ProcessHarness() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      (void)finish();
    }
    closeFd(outFd_);
    closeFd(errFd_);
  }

  ProcessHarness(const ProcessHarness&) = delete;
  ProcessHarness& operator=(const ProcessHarness&) = delete;

  // Reads until standard error contains `text`; false when both outputs
  // ended first.
  bool waitForStderr(std::string_view text) {
    while (err_.find(text) == std::string::npos) {
      if (!readSome()) return err_.find(text) != std::string::npos;
    }
    return true;
  }

  // Reads until standard output contains `text`; false when both outputs
  // ended first.
  bool waitForStdout(std::string_view text) {
    while (out_.find(text) == std::string::npos) {
      if (!readSome()) return out_.find(text) != std::string::npos;
    }
    return true;
  }

  void signal(int sig) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
  }

  // Reads both outputs to their end and reaps the program. The exit code,
  // or 128 + the signal that ended it.
  int finish() {
    while (readSome()) {
    }
    if (pid_ <= 0) return -1;
    if (!reaped_) {
      int raw = 0;
      while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      code_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    return code_;
  }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // One poll round; false when both outputs have ended.
  bool readSome() {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    if (::poll(fds, 2, -1) < 0) return errno == EINTR;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        closeFd(i == 0 ? outFd_ : errFd_);
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool reaped_ = false;
  int code_ = -1;
  std::string out_;
  std::string err_;
};

}  // namespace testsupport
