// A small HTTP/1.1 server on 127.0.0.1 for the request tool's tests: one
// thread accepts, one thread per connection reads a request, records it and
// hands it to the test's handler, which writes whatever bytes it likes. The
// connection closes when the handler returns. Every thread is joined in the
// destructor; a stop pipe wakes every blocked read and write.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace devtools::testing {

struct recordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;

  static bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }
  bool hasHeader(std::string_view name) const {
    for (const auto& header : headers) {
      if (sameName(header.first, name)) return true;
    }
    return false;
  }
  // The first value under the name (any case); empty when missing.
  std::string header(std::string_view name) const {
    for (const auto& header : headers) {
      if (sameName(header.first, name)) return header.second;
    }
    return {};
  }
};

// One accepted connection, as the handler sees it.
class serverConnection {
 public:
  serverConnection(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}

  // Writes all bytes; false once the peer is gone or the server stops.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      if (!waitFor(POLLOUT)) return false;
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      sent_ += static_cast<uint64_t>(n);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Blocks until the client closes its end (true) or the server stops.
  bool waitForPeerClose() {
    char buffer[4096];
    while (waitFor(POLLIN)) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return true;
    }
    return false;
  }

  // Bytes the kernel accepted from send.
  uint64_t bytesSent() const { return sent_; }

  // Reads one request head and its Content-Length body; false on EOF, a
  // malformed head or a stop.
  bool readRequest(recordedRequest& request) {
    std::string data;
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore(data)) return false;
    }
    std::string_view head(data.data(), headEnd);
    size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    size_t first = requestLine.find(' ');
    size_t second = requestLine.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    request.method = std::string(requestLine.substr(0, first));
    request.target = std::string(requestLine.substr(first + 1, second - first - 1));
    while (lineEnd != std::string_view::npos) {
      head.remove_prefix(lineEnd + 2);
      lineEnd = head.find("\r\n");
      std::string_view line = head.substr(0, lineEnd);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    size_t length = 0;
    if (request.hasHeader("Content-Length")) length = std::stoul(request.header("Content-Length"));
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < length) {
      if (!readMore(request.body)) return false;
    }
    return true;
  }

 private:
  bool waitFor(short events) {
    pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
      int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (fds[1].revents & POLLIN) != 0) return false;
      if (fds[0].revents != 0) return true;
    }
  }

  bool readMore(std::string& data) {
    char buffer[4096];
    for (;;) {
      if (!waitFor(POLLIN)) return false;
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
      return true;
    }
  }

  int fd_;
  int stopFd_;
  uint64_t sent_ = 0;
};

using requestHandler = std::function<void(const recordedRequest&, serverConnection&)>;

class loopbackHTTPServer {
 public:
  explicit loopbackHTTPServer(requestHandler handler) : handler_(std::move(handler)) {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) return;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listenFd_, 64) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~loopbackHTTPServer() {
    char byte = 's';
    if (stopPipe_[1] >= 0) {
      [[maybe_unused]] ssize_t written = ::write(stopPipe_[1], &byte, 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    // The acceptor is gone, so the list no longer grows.
    for (auto& thread : connections_) thread.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    for (int fd : stopPipe_) {
      if (fd >= 0) ::close(fd);
    }
  }
  loopbackHTTPServer(const loopbackHTTPServer&) = delete;
  loopbackHTTPServer& operator=(const loopbackHTTPServer&) = delete;

  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(std::string_view pathAndQuery) const { return base() + std::string(pathAndQuery); }

  std::vector<recordedRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

  // Waits until at least `count` requests arrived; false when the bound
  // passed first.
  bool waitForRequests(size_t count, std::chrono::seconds bound) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [&] { return requests_.size() >= count; });
  }

 private:
  void acceptLoop() {
    for (;;) {
      pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (fds[1].revents & POLLIN) != 0) return;
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mu_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    serverConnection connection(fd, stopPipe_[0]);
    recordedRequest request;
    if (connection.readRequest(request)) {
      {
        std::lock_guard lock(mu_);
        requests_.push_back(request);
      }
      cv_.notify_all();
      handler_(request, connection);
    }
    ::close(fd);
  }

  requestHandler handler_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<recordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A whole response with Content-Length and "Connection: close"; extra
// header lines go without their line ends.
inline std::string httpResponse(int code, std::string_view reason, std::string_view body,
                                const std::vector<std::string>& headerLines = {}) {
  std::string out = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  for (const auto& line : headerLines) out += line + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

// A port on 127.0.0.1 where nothing listens: bound once, then released.
inline uint16_t closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace devtools::testing
