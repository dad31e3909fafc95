// Keeps the newest bytes of a program's output stream up to a cap, so a
// chatty program cannot grow the application's memory without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace devtools {

// Cap used when none (zero or less) is given: 4 MiB.
inline constexpr int64_t defaultMaxOutputBytes = 4194304;

// Line put before the retained bytes once anything was dropped.
inline constexpr std::string_view outputTruncatedMarker = "[earlier output truncated]\n";

// Not synchronised; lockedWriter guards one per stream. Memory stays at most
// the cap: once full, the bytes live in a ring that is overwritten in place,
// so dropping old output costs nothing beyond copying the new bytes in.
class boundedBuffer {
 public:
  explicit boundedBuffer(int64_t max = 0) : max_(max) {}

  // Appends `p`, dropping the oldest bytes beyond the cap. Reports every
  // byte as written; never fails.
  size_t Write(std::string_view p);

  // The retained bytes, preceded by the truncation marker line when
  // anything was dropped.
  std::string String() const;

  bool truncated() const { return truncated_; }
  // The cap in bytes (the default once the first write fixed it).
  int64_t max() const { return max_; }
  // Number of bytes retained.
  size_t size() const { return data_.size(); }

 private:
  // Linear until it holds `max_` bytes; from then on a ring whose oldest
  // byte is at `head_`.
  std::string data_;
  size_t head_ = 0;
  int64_t max_;
  bool truncated_ = false;
};

}  // namespace devtools
