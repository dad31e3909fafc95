// The writer behind one output stream of a running program: keeps the
// stream's newest bytes and copies them into a job's log as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "devtools/core/bounded_buffer.h"
#include "devtools/core/job_log.h"

namespace devtools {

// Prefix of standard-error lines in a job log.
inline constexpr std::string_view stderrLogPrefix = "[stderr] ";

// `mu_` guards only the buffer; the job log has its own lock, so appends of
// two streams interleave in arrival order and a slow log never holds `mu_`.
class lockedWriter {
 public:
  // `job` may be null (no log); it must outlive the writer.
  lockedWriter(int64_t maxBytes, jobLog* job, std::string prefix)
      : buffer_(maxBytes), job_(job), prefix_(std::move(prefix)) {}

  // Keeps `p` in the buffer, then appends it to the job log with the prefix
  // before every non-empty line of this chunk. Reports every byte as
  // written; never fails.
  size_t Write(std::string_view p);

  std::string String() const;
  bool truncated() const;

 private:
  mutable std::mutex mu_;
  boundedBuffer buffer_;
  jobLog* job_;
  std::string prefix_;
};

// `text` with `prefix` before every non-empty piece between line feeds.
std::string prefixLines(std::string_view text, std::string_view prefix);

}  // namespace devtools
