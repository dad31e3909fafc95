// boundedBuffer: a growing string that turns into a fixed-size ring once the
// cap is reached.
#include "devtools/core/bounded_buffer.h"

#include <algorithm>
#include <cstring>

namespace devtools {

size_t boundedBuffer::Write(std::string_view p) {
  if (max_ <= 0) max_ = defaultMaxOutputBytes;
  const size_t cap = static_cast<size_t>(max_);
  const size_t n = p.size();
  if (n == 0) return 0;

  if (n > cap) {
    // Only the tail of this write survives.
    data_.assign(p.substr(n - cap));
    head_ = 0;
    truncated_ = true;
    return n;
  }
  if (data_.size() + n <= cap) {
    // Still filling up. Grow geometrically but never beyond the cap, so a
    // full buffer holds exactly `cap` bytes.
    if (data_.size() + n > data_.capacity()) {
      data_.reserve(std::min(cap, std::max(data_.size() + n, data_.capacity() * 2)));
    }
    data_.append(p);
    return n;
  }

  truncated_ = true;
  if (data_.size() < cap) {
    // The write overflows a buffer that is not yet full: make it a full,
    // linear buffer of the newest bytes (this happens once per buffer).
    const size_t drop = data_.size() + n - cap;
    data_.erase(0, drop);
    data_.reserve(cap);
    data_.append(p);
    head_ = 0;
    return n;
  }
  // Full ring: the new bytes overwrite the oldest ones in place.
  const size_t first = std::min(n, cap - head_);
  std::memcpy(data_.data() + head_, p.data(), first);
  std::memcpy(data_.data(), p.data() + first, n - first);
  head_ = (head_ + n) % cap;
  return n;
}

std::string boundedBuffer::String() const {
  std::string out;
  out.reserve(data_.size() + (truncated_ ? outputTruncatedMarker.size() : 0));
  if (truncated_) out.append(outputTruncatedMarker);
  out.append(data_, head_, std::string::npos);
  out.append(data_, 0, head_);
  return out;
}

}  // namespace devtools
