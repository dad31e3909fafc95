// Buffered stream reading and writing for the frame codec.
#include "pluginbus/buffered_io.h"

#include <algorithm>
#include <cstring>

namespace pluginbus {

BufferedReader::BufferedReader(ByteStream& stream, size_t size)
    : stream_(stream), buf_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

base::Error BufferedReader::readFull(char* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    if (begin_ < end_) {
      size_t n = std::min(len - done, end_ - begin_);
      std::memcpy(buf + done, buf_.get() + begin_, n);
      begin_ += n;
      done += n;
      continue;
    }
    // Reached only with the buffer drained. With a size of 65536, 1000 bytes buffered and 100000
    // wanted, 99000 are left and are read straight into the caller's memory.
    base::Result<size_t> got = (len - done >= size_) ? stream_.read(buf + done, len - done)
                                                     : stream_.read(buf_.get(), size_);
    if (!got.ok()) {
      base::Error err = got.error();
      if (err.is(base::ErrorKind::endOfInput) && done > 0) return unexpectedEndOfInputError();
      return err;
    }
    // `done` has not changed since the read, so this repeats its test and tells where the bytes
    // went.
    if (len - done >= size_) {
      done += *got;
    } else {
      begin_ = 0;
      end_ = *got;
    }
  }
  return {};
}

BufferedWriter::BufferedWriter(ByteStream& stream, size_t size)
    : stream_(stream), buf_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

base::Error BufferedWriter::write(const char* data, size_t len) {
  if (used_ + len <= size_) {
    std::memcpy(buf_.get() + used_, data, len);
    used_ += len;
    return {};
  }
  // Earlier bytes must leave first, or a large write that bypasses the buffer would overtake them.
  if (base::Error err = flush()) return err;
  if (len >= size_) return stream_.write(data, len);
  std::memcpy(buf_.get(), data, len);
  used_ = len;
  return {};
}

base::Error BufferedWriter::flush() {
  if (used_ == 0) return {};
  base::Error err = stream_.write(buf_.get(), used_);
  // Emptied even after a failed write, so a later flush does not send these bytes again.
  used_ = 0;
  return err;
}

}  // namespace pluginbus
