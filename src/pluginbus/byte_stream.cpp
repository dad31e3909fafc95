// File-descriptor streams. Reads poll the data descriptor together with an
// eventfd, so `close` from another thread reliably ends a blocked read (a
// plain close(2) does not wake a reader blocked on a pipe).
#include "pluginbus/byte_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <cstring>

namespace pluginbus {

const base::Error& endOfInputError() {
  static const base::Error err = base::Error::make("EOF", base::ErrorKind::endOfInput);
  return err;
}

const base::Error& unexpectedEndOfInputError() {
  static const base::Error err = base::Error::make("unexpected EOF", base::ErrorKind::unexpectedEndOfInput);
  return err;
}

namespace {

base::Error errnoError(std::string_view op, int err) {
  return base::errorf("{}: {}", op, std::strerror(err));
}

const base::Error& closedStreamError() {
  static const base::Error err = base::Error::make("read: stream closed", base::ErrorKind::connectionClosed);
  return err;
}

}  // namespace

FdStream::FdStream(int readFd, int writeFd, bool owned)
    : readFd_(readFd), writeFd_(writeFd), owned_(owned), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  struct stat st {};
  writeIsSocket_ = ::fstat(writeFd_, &st) == 0 && S_ISSOCK(st.st_mode);
  // A peer that goes away must surface as a write error, not kill the
  // process: writes to pipes cannot say MSG_NOSIGNAL.
  static std::once_flag ignorePipeSignal;
  std::call_once(ignorePipeSignal, [] { ::signal(SIGPIPE, SIG_IGN); });
}

FdStream::~FdStream() {
  close().ignore();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

base::Result<size_t> FdStream::read(char* buf, size_t len) {
  if (len == 0) return size_t{0};
  // Held while the descriptor is in use, so close never releases a
  // descriptor number under a running read (it could be reused at once).
  std::lock_guard lock(readMu_);
  for (;;) {
    if (readInterrupted_.load(std::memory_order_acquire)) return closedStreamError();
    pollfd fds[2] = {{readFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int n = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoError("read: poll", errno);
    }
    if (wakeFd_ >= 0 && (fds[1].revents & POLLIN)) return closedStreamError();
    if (fds[0].revents == 0) continue;
    ssize_t got = ::read(readFd_, buf, len);
    if (got > 0) return static_cast<size_t>(got);
    if (got == 0) return endOfInputError();
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ECONNRESET) return endOfInputError();
    return errnoError("read", errno);
  }
}

base::Error FdStream::write(const char* buf, size_t len) {
  std::lock_guard lock(writeMu_);
  while (len > 0) {
    if (closed_.load(std::memory_order_acquire)) return base::Error::make("write: stream closed", base::ErrorKind::connectionClosed);
    ssize_t put = writeIsSocket_ ? ::send(writeFd_, buf, len, MSG_NOSIGNAL) : ::write(writeFd_, buf, len);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pfd{writeFd_, POLLOUT, 0};
        ::poll(&pfd, 1, -1);
        continue;
      }
      return errnoError("write", errno);
    }
    buf += put;
    len -= static_cast<size_t>(put);
  }
  return {};
}

void FdStream::interruptRead() {
  if (readInterrupted_.exchange(true)) return;
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
}

base::Error FdStream::close() {
  if (closed_.exchange(true)) return {};
  interruptRead();
  if (!owned_) return {};
  // Wake a send blocked on a socket; then wait until no read or write uses
  // the descriptors before releasing their numbers.
  if (writeIsSocket_ && writeFd_ >= 0) ::shutdown(writeFd_, SHUT_RDWR);
  std::scoped_lock lock(readMu_, writeMu_);
  base::Error result;
  if (readFd_ >= 0 && ::close(readFd_) != 0) result = errnoError("close", errno);
  if (writeFd_ >= 0 && writeFd_ != readFd_ && ::close(writeFd_) != 0 && !result) result = errnoError("close", errno);
  return result;
}

base::Result<std::pair<std::unique_ptr<FdStream>, std::unique_ptr<FdStream>>> socketPairStreams() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return errnoError("socketpair", errno);
  return std::make_pair(std::make_unique<FdStream>(fds[0], fds[0], true), std::make_unique<FdStream>(fds[1], fds[1], true));
}

base::Result<std::pair<std::unique_ptr<FdStream>, std::unique_ptr<FdStream>>> pipePairStreams() {
  int ab[2];
  int ba[2];
  if (::pipe2(ab, O_CLOEXEC) != 0) return errnoError("pipe", errno);
  if (::pipe2(ba, O_CLOEXEC) != 0) {
    int saved = errno;
    ::close(ab[0]);
    ::close(ab[1]);
    return errnoError("pipe", saved);
  }
  // Side A reads ba and writes ab; side B reads ab and writes ba.
  return std::make_pair(std::make_unique<FdStream>(ba[0], ab[1], true), std::make_unique<FdStream>(ab[0], ba[1], true));
}

}  // namespace pluginbus
