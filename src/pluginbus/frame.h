// The frame codec: a four-byte big-endian body length, then the envelope as
// one compact JSON object. Bodies are 1 to 16 MiB long in both directions.
#pragma once

#include <cstdint>
#include <mutex>

#include "base/error.h"
#include "base/result.h"
#include "pluginbus/buffered_io.h"
#include "pluginbus/byte_stream.h"
#include "pluginbus/envelope.h"

namespace pluginbus {

inline constexpr uint32_t maxFrameBytes = 16 * 1024 * 1024;

// One reader per stream; not thread-safe (the connection's read loop is its
// only user).
class FrameReader {
 public:
  explicit FrameReader(ByteStream& stream) : in_(stream) {}

  // Blocks until a whole frame has arrived. A stream that ends before the
  // first byte gives the plain end-of-input error; one that ends inside a
  // frame gives "unexpected EOF"; a bad length "invalid frame length %d"; a
  // bad body "decode envelope: %w". After an error the stream is unusable.
  base::Result<Envelope> ReadEnvelope();

  // Whether bytes of a next frame have already been read from the stream.
  bool HasBuffered() const { return in_.buffered() > 0; }

 private:
  BufferedReader in_;
};

// Safe for many writers: frames never interleave, because the writer lock
// covers length, body and flush.
class FrameWriter {
 public:
  explicit FrameWriter(ByteStream& stream) : out_(stream) {}

  base::Error WriteEnvelope(const Envelope& env);

  // Writes an already encoded body as one frame (length checked the same way).
  base::Error WriteBody(std::string_view body);

 private:
  std::mutex mu_;
  BufferedWriter out_;
};

}  // namespace pluginbus
