// Newline-delimited messages from a descriptor. A line longer than the limit
// is never held whole: only its head and its tail are kept (so that the
// request's id can still be found and answered) and the rest is skipped as
// it streams past. A blocked read can be interrupted from another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace mcp {

struct InputLine {
  std::string text;       // the whole line, or its head when oversized
  std::string tail;       // the last bytes of an oversized line
  size_t bytes = 0;       // the line's full length, without its line feed
  bool oversized = false;
};

class LineReader {
 public:
  // How much of an oversized line's head and tail is kept.
  static constexpr size_t keptEdgeBytes = 64 * 1024;

  // Reads `fd` (not owned). Lines longer than `maxLineBytes` are oversized.
  LineReader(int fd, size_t maxLineBytes);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  enum class Status { line, end, interrupted };

  // The next non-blank line (a final line without its line feed counts; a
  // carriage return before the line feed is dropped); `end` once the input
  // has ended, `interrupted` once interrupt() was called.
  Status next(InputLine& out);

  // Makes the current and every later next() return `interrupted`. Safe from
  // any thread and from signal-free callbacks.
  void interrupt();

 private:
  // Moves one complete line from the buffer into `out`; false when the
  // buffer holds none.
  bool takeLine(InputLine& out);
  void appendToOversized(const char* data, size_t len);

  const int fd_;
  const size_t maxLineBytes_;
  int wakeFd_;          // eventfd raised by interrupt()
  std::atomic<bool> interrupted_{false};
  std::string buffer_;  // bytes read; those before `start_` are handed out
  size_t start_ = 0;
  size_t scanned_ = 0;  // buffer_[start_, scanned_) holds no line feed
  bool ended_ = false;

  // The oversized line in progress (its head lives in `current_.text`).
  bool skipping_ = false;
  InputLine current_;
};

}  // namespace mcp
