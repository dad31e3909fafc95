// 64 KiB buffered reader and writer over a byte stream. Large reads and
// writes bypass the buffer so a big frame is copied once.
#pragma once

#include <cstddef>
#include <memory>

#include "base/error.h"
#include "base/result.h"
#include "pluginbus/byte_stream.h"

namespace pluginbus {

inline constexpr size_t busBufferSize = 64 * 1024;

class BufferedReader {
 public:
  explicit BufferedReader(ByteStream& stream, size_t size = busBufferSize);

  // Fills `buf` completely. End of input before the first byte gives
  // endOfInputError(); end of input part-way gives unexpectedEndOfInputError().
  base::Error readFull(char* buf, size_t len);

  // Bytes read from the stream and not yet taken.
  size_t buffered() const { return end_ - begin_; }

 private:
  ByteStream& stream_;
  // Not cleared on creation: only bytes read into it are ever looked at.
  std::unique_ptr<char[]> buf_;
  size_t size_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// Not thread-safe: the frame writer serialises its users.
class BufferedWriter {
 public:
  explicit BufferedWriter(ByteStream& stream, size_t size = busBufferSize);

  base::Error write(const char* data, size_t len);
  base::Error flush();

 private:
  ByteStream& stream_;
  std::unique_ptr<char[]> buf_;  // not cleared: only bytes written into it are sent
  size_t size_;
  size_t used_ = 0;
};

}  // namespace pluginbus
