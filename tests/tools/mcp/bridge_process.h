// developer-tools-mcp as a real child process for a test: its standard input
// written line by line, its standard output read as JSON-RPC messages (every
// line must be one), its standard error kept for failure messages, and its
// exit status reaped.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/process_spawn.h"

namespace mcptest {

using namespace std::chrono_literals;

inline void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

class BridgeProcess {
 public:
  explicit BridgeProcess(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    base::spawnRequest request;
    request.path = argv.front();
    request.argv = argv;
    request.stdinFd = in[0];
    request.stdoutFd = out[1];
    request.stderrFd = err[1];
    const int rc = base::spawnInOwnGroup(request, pid_);
    for (int fd : {in[0], out[1], err[1]}) ::close(fd);
    inFd_ = in[1];
    outFd_ = out[0];
    errFd_ = err[0];
    if (rc != 0) {
      ADD_FAILURE() << "spawn " << argv.front() << ": " << std::strerror(rc);
      pid_ = -1;
    }
  }

  ~BridgeProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      (void)waitExit(10s);
    }
    for (int* fd : {&inFd_, &outFd_, &errFd_}) closeFd(*fd);
  }
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes the text and a line feed (a large line is written whole).
  void sendLine(const std::string& line) {
    std::string text = line + "\n";
    size_t off = 0;
    while (off < text.size()) {
      // Keep reading while writing, so a chatty server cannot block us both.
      pollfd fds[3] = {{inFd_, POLLOUT, 0}, {outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
      if (::poll(fds, 3, 10000) <= 0) {
        ADD_FAILURE() << "writing to the bridge stalled";
        return;
      }
      drain(fds[1], fds[2]);
      if (fds[0].revents & (POLLERR | POLLHUP)) {
        ADD_FAILURE() << "the bridge closed its input";
        return;
      }
      if (!(fds[0].revents & POLLOUT)) continue;
      ssize_t put = ::write(inFd_, text.data() + off, std::min<size_t>(text.size() - off, 65536));
      if (put < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        ADD_FAILURE() << "write: " << std::strerror(errno);
        return;
      }
      off += static_cast<size_t>(put);
    }
  }
  void send(const base::Json& message) { sendLine(message.dump()); }
  void request(const base::Json& id, const std::string& method, const base::Json& params = base::Json::object()) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  }

  void closeInput() { closeFd(inFd_); }

  // The next message the bridge wrote, within `bound`.
  std::optional<base::Json> next(std::chrono::milliseconds bound = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (auto line = takeLine()) {
        auto parsed = base::parseJson(*line);
        EXPECT_TRUE(parsed.ok()) << "not a JSON message on standard output: " << line->substr(0, 300);
        if (parsed.ok()) return *parsed;
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return std::nullopt;
    }
  }

  // The answer to request `id`, collecting every other message meanwhile.
  std::optional<base::Json> answerTo(const base::Json& id, std::vector<base::Json>* others = nullptr,
                                     std::chrono::milliseconds bound = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      auto msg = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      if (!msg) return std::nullopt;
      if (msg->contains("id") && (*msg)["id"] == id && !msg->contains("method")) return msg;
      if (others != nullptr) others->push_back(*msg);
    }
    return std::nullopt;
  }

  // Initializes the session; the answer's result.
  base::Json initialize() {
    request(0, "initialize",
            {{"protocolVersion", "2025-06-18"}, {"capabilities", base::Json::object()},
             {"clientInfo", {{"name", "bridge-e2e"}, {"version", "1"}}}});
    auto answer = answerTo(0);
    EXPECT_TRUE(answer.has_value()) << err_;
    send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return answer ? (*answer)["result"] : base::Json();
  }

  // Reads everything to the end and reaps the bridge: its exit code, or
  // 128 + the signal, or -1 when it did not end within `bound`.
  int waitExit(std::chrono::milliseconds bound = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!reaped_) {
      int raw = 0;
      pid_t got = ::waitpid(pid_, &raw, WNOHANG);
      if (got == pid_) {
        reaped_ = true;
        code_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      readSome(20);
    }
    while (readSome(100)) {
    }
    return code_;
  }

  // The process ids of the bridge's children (the plug-in).
  std::vector<pid_t> children() const {
    std::vector<pid_t> out;
    const std::string taskDir = "/proc/" + std::to_string(pid_) + "/task";
    DIR* dir = ::opendir(taskDir.c_str());
    if (dir == nullptr) return out;
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream in(taskDir + "/" + entry->d_name + "/children");
      pid_t child;
      while (in >> child) out.push_back(child);
    }
    ::closedir(dir);
    return out;
  }

  const std::string& err() const { return err_; }
  // Whatever standard output held that was not read as a message yet.
  const std::string& unread() const { return out_; }

 private:
  std::optional<std::string> takeLine() {
    const size_t nl = out_.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    std::string line = out_.substr(0, nl);
    out_.erase(0, nl + 1);
    return line;
  }

  void drain(const pollfd& out, const pollfd& err) {
    char buf[65536];
    for (auto [pfd, target, fd] : {std::tuple{out, &out_, &outFd_}, std::tuple{err, &err_, &errFd_}}) {
      if (*fd < 0 || pfd.revents == 0) continue;
      ssize_t got = ::read(*fd, buf, sizeof buf);
      if (got > 0) {
        target->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        closeFd(*fd);
      }
    }
  }

  // One poll round of at most `ms`; false when nothing can come any more
  // or nothing came in time.
  bool readSome(int ms) {
    if (outFd_ < 0 && errFd_ < 0) return false;
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, ms);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return false;
    drain(fds[0], fds[1]);
    return true;
  }

  std::string out_;  // standard output not yet taken as messages
  std::string err_;  // all of standard error
  pid_t pid_ = -1;
  bool reaped_ = false;
  int code_ = -1;  // once reaped
  int inFd_ = -1;  // our ends of its standard streams
  int outFd_ = -1;
  int errFd_ = -1;
};

// A whole file's bytes; empty when it cannot be read.
inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh, resolved folder for one test (the application compares
// resolved paths); Go is kept off the network for the test's programs.
inline std::filesystem::path freshTestDir(const std::string& prefix) {
  ::setenv("GOPROXY", "off", 1);
  ::setenv("GOFLAGS", "-mod=mod", 1);
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::string safe = name;
  std::replace(safe.begin(), safe.end(), '/', '-');
  auto dir = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + safe);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return std::filesystem::canonical(dir);
}

// Whether a process is still there (a zombie counts as gone).
inline bool processAlive(pid_t pid) {
  const std::string text = fileText("/proc/" + std::to_string(pid) + "/stat");
  if (text.empty()) return false;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace mcptest
