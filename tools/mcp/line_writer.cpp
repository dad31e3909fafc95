// Writing whole lines with writev(2).
#include "mcp/line_writer.h"

#include <sys/uio.h>

#include <cerrno>

namespace mcp {

// Sends the line and its line feed under one lock, calling writev again until both are taken; a
// failure other than EINTR makes this and every later call return false.
bool LineWriter::write(std::string_view line) {
  std::lock_guard lock(mu_);
  if (broken_) return false;
  char newline = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&newline, 1}};
  iovec* next = parts;
  int count = 2;
  while (count > 0) {
    const ssize_t put = ::writev(fd_, next, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      broken_ = true;
      return false;
    }
    size_t left = static_cast<size_t>(put);
    // With "abcde", 3 bytes taken leave "de" and the line feed; 5 taken drop the first part whole.
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return true;
}

}  // namespace mcp
