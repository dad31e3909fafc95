// Feeds arbitrary bytes to the frame reader as if they came from the host:
// every input must end in envelopes or a clean error, never a crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/json.h"
#include "pluginbus/byte_stream.h"
#include "pluginbus/frame.h"

namespace {

// A stream over a fixed byte buffer that reads in small uneven pieces, so
// frames also arrive split across reads.
class BytesStream final : public pluginbus::ByteStream {
 public:
  BytesStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  base::Result<size_t> read(char* buf, size_t len) override {
    if (pos_ >= size_) return pluginbus::endOfInputError();
    size_t n = std::min({len, size_ - pos_, size_t{1} + (pos_ * 7919) % 4096});
    std::memcpy(buf, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  base::Error write(const char*, size_t) override { return {}; }
  base::Error close() override { return {}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class NullStream final : public pluginbus::ByteStream {
 public:
  base::Result<size_t> read(char*, size_t) override { return pluginbus::endOfInputError(); }
  base::Error write(const char*, size_t) override { return {}; }
  base::Error close() override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytesStream stream(data, size);
  pluginbus::FrameReader reader(stream);
  NullStream sink;
  pluginbus::FrameWriter writer(sink);
  for (;;) {
    auto env = reader.ReadEnvelope();
    if (!env.ok()) break;
    // Whatever was read must encode again (the writer must not choke on it).
    writer.WriteEnvelope(*env).ignore();
  }
  // The JSON parser on its own, with the raw bytes as a body.
  auto parsed = base::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed.ok()) (void)base::encodeJson(*parsed);
  return 0;
}
