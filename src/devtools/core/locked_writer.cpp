// lockedWriter: buffer under the writer's lock, job log outside it.
#include "devtools/core/locked_writer.h"

namespace devtools {

std::string prefixLines(std::string_view text, std::string_view prefix) {
  std::string out;
  out.reserve(text.size() + prefix.size() * 2);
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) {
      out.append(prefix);
      out.append(piece);
    }
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

size_t lockedWriter::Write(std::string_view p) {
  {
    std::lock_guard lock(mu_);
    buffer_.Write(p);
  }
  if (job_ != nullptr && !p.empty()) {
    if (prefix_.empty()) {
      job_->appendLog(p);
    } else {
      job_->appendLog(prefixLines(p, prefix_));
    }
  }
  return p.size();
}

std::string lockedWriter::String() const {
  std::lock_guard lock(mu_);
  return buffer_.String();
}

bool lockedWriter::truncated() const {
  std::lock_guard lock(mu_);
  return buffer_.truncated();
}

}  // namespace devtools
