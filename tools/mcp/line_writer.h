// The protocol's output: whole lines on one descriptor. Lines never
// interleave (the lock covers the line and its line feed); once the reader
// has gone (EPIPE), later lines are dropped instead of failing anyone.
#pragma once

#include <mutex>
#include <string_view>

namespace mcp {

class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Writes `line` and a line feed; false when the output is gone.
  bool write(std::string_view line);

 private:
  const int fd_;
  std::mutex mu_;
  bool broken_ = false;  // under mu_
};

}  // namespace mcp
