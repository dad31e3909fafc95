// Pipe stream to the plug-in: non-blocking writes that poll together with a
// wake-up descriptor, so closing the writing half cannot hang behind a
// plug-in that stopped reading.
#include "host/pipe_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace host {
namespace {

base::Error writeClosedError() { return base::Error::make("write: stream closed", base::ErrorKind::connectionClosed); }

}  // namespace

// The reader half is an FdStream without a writing descriptor.
PipeStream::PipeStream(int readFd, int writeFd)
    : reader_(readFd, -1, true), writeFd_(writeFd), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (writeFd_ >= 0) {
    int flags = ::fcntl(writeFd_, F_GETFL);
    if (flags >= 0) ::fcntl(writeFd_, F_SETFL, flags | O_NONBLOCK);
  }
}

PipeStream::~PipeStream() {
  close().ignore();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

base::Result<size_t> PipeStream::read(char* buf, size_t len) { return reader_.read(buf, len); }

base::Error PipeStream::write(const char* buf, size_t len) {
  std::lock_guard lock(writeMu_);
  while (len > 0) {
    if (writeFd_ < 0) return writeClosedError();
    ssize_t put = ::write(writeFd_, buf, len);
    if (put >= 0) {
      buf += put;
      len -= static_cast<size_t>(put);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return base::errorf("write: {}", std::strerror(errno));
    pollfd fds[2] = {{writeFd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, wakeFd_ >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
      return base::errorf("write: poll: {}", std::strerror(errno));
    if (wakeFd_ >= 0 && (fds[1].revents & POLLIN) != 0) return writeClosedError();
  }
  return {};
}

void PipeStream::closeWrite() {
  // Wake a writer stuck on a full pipe first; it gives up the lock then.
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
  std::lock_guard lock(writeMu_);
  if (writeFd_ >= 0) ::close(writeFd_);
  writeFd_ = -1;
}

base::Error PipeStream::close() {
  closeWrite();
  return reader_.close();
}

}  // namespace host
