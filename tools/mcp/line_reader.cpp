// Line reading with poll(2) on the input and an eventfd, so that interrupt()
// can end a blocked read without closing the descriptor under it.
#include "mcp/line_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace mcp {
namespace {

constexpr size_t readChunk = 64 * 1024;

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// An oversized line read in pieces has ended (at its line feed or at the end
// of the input): it comes out as the same line read at once would, its
// carriage return dropped and its tail cut to size.
void endOversized(InputLine& line) {
  if (!line.tail.empty() && line.tail.back() == '\r') {
    line.tail.pop_back();
    line.bytes--;
    // The head may reach the line's end.
    if (line.text.size() > line.bytes) line.text.resize(line.bytes);
  }
  if (line.tail.size() > LineReader::keptEdgeBytes) line.tail.erase(0, line.tail.size() - LineReader::keptEdgeBytes);
}

}  // namespace

LineReader::LineReader(int fd, size_t maxLineBytes)
    : fd_(fd), maxLineBytes_(maxLineBytes), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LineReader::~LineReader() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void LineReader::interrupt() {
  interrupted_.store(true);
  const uint64_t one = 1;
  // The counter only grows; a full counter is still readable.
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

bool LineReader::takeLine(InputLine& out) {
  const size_t nl = buffer_.find('\n', std::max(start_, scanned_));
  if (nl == std::string::npos) {
    scanned_ = buffer_.size();
    return false;
  }
  std::string_view line(buffer_.data() + start_, nl - start_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  out = InputLine{};
  out.bytes = line.size();
  if (line.size() > maxLineBytes_) {
    out.oversized = true;
    out.text = std::string(line.substr(0, keptEdgeBytes));
    out.tail = std::string(line.substr(line.size() - std::min(line.size(), keptEdgeBytes)));
  } else {
    out.text = std::string(line);
  }
  start_ = nl + 1;
  scanned_ = start_;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = scanned_ = 0;
  }
  return true;
}

void LineReader::appendToOversized(const char* data, size_t len) {
  current_.bytes += len;
  std::string& head = current_.text;
  if (head.size() < keptEdgeBytes) head.append(data, std::min(len, keptEdgeBytes - head.size()));
  // One byte more than the tail keeps: the last may be the carriage return
  // of a CRLF line end, which endOversized() drops.
  constexpr size_t kept = keptEdgeBytes + 1;
  std::string& tail = current_.tail;
  if (len >= kept) {
    tail.assign(data + len - kept, kept);
    return;
  }
  tail.append(data, len);
  if (tail.size() > kept) tail.erase(0, tail.size() - kept);
}

LineReader::Status LineReader::next(InputLine& out) {
  char chunk[readChunk];
  for (;;) {
    if (interrupted_.load()) return Status::interrupted;
    while (!skipping_ && takeLine(out)) {
      if (!out.oversized && blank(out.text)) continue;
      return Status::line;
    }
    if (ended_) {
      // A last line without its line feed still counts.
      if (skipping_) {
        skipping_ = false;
        endOversized(current_);
        out = std::move(current_);
        current_ = InputLine{};
        return Status::line;
      }
      if (start_ < buffer_.size()) buffer_.push_back('\n');
      if (takeLine(out) && (out.oversized || !blank(out.text))) return Status::line;
      return Status::end;
    }

    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      continue;
    }
    if (fds[1].revents != 0) return Status::interrupted;
    if (fds[0].revents == 0) continue;
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ended_ = true;
      continue;
    }
    if (got == 0) {
      ended_ = true;
      continue;
    }
    const size_t len = static_cast<size_t>(got);

    if (skipping_) {
      const char* nl = static_cast<const char*>(std::memchr(chunk, '\n', len));
      if (nl == nullptr) {
        appendToOversized(chunk, len);
        continue;
      }
      const size_t lineLen = static_cast<size_t>(nl - chunk);
      appendToOversized(chunk, lineLen);
      endOversized(current_);
      buffer_.assign(nl + 1, len - lineLen - 1);
      start_ = scanned_ = 0;
      skipping_ = false;
      out = std::move(current_);
      current_ = InputLine{};
      return Status::line;
    }

    // Handed-out bytes go before the buffer grows, so it never holds more
    // than one line and one chunk.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
    }
    buffer_.append(chunk, len);
    // One byte past the limit may still be the carriage return of a line
    // that fits.
    if (buffer_.find('\n', scanned_) == std::string::npos && buffer_.size() > maxLineBytes_ + 1) {
      skipping_ = true;
      current_ = InputLine{};
      current_.oversized = true;
      appendToOversized(buffer_.data(), buffer_.size());
      buffer_.clear();
      buffer_.shrink_to_fit();
      start_ = scanned_ = 0;
    }
  }
}

}  // namespace mcp
