// Frame reading and writing.
#include "pluginbus/frame.h"

#include <memory>
#include <string_view>

namespace pluginbus {

base::Result<Envelope> FrameReader::ReadEnvelope() {
  unsigned char header[4];
  if (base::Error err = in_.readFull(reinterpret_cast<char*>(header), sizeof header)) return err;
  uint32_t n = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) | uint32_t{header[3]};
  if (n == 0 || n > maxFrameBytes) return base::errorf("invalid frame length {}", n);

  // Exactly N bytes, allocated once and not cleared first: the read fills
  // them, and a length that promises more than arrives costs no pages.
  auto body = std::make_unique_for_overwrite<char[]>(n);
  if (base::Error err = in_.readFull(body.get(), n)) {
    // The header promised a body, so even a clean end here cuts a frame short.
    if (err.is(base::ErrorKind::endOfInput)) return unexpectedEndOfInputError();
    return err;
  }
  auto parsed = base::parseJson(std::string_view(body.get(), n));
  if (!parsed.ok()) return base::wrap(parsed.error(), "decode envelope");
  auto env = envelopeFromJson(std::move(*parsed));
  if (!env.ok()) return base::wrap(env.error(), "decode envelope");
  return env;
}

base::Error FrameWriter::WriteEnvelope(const Envelope& env) {
  auto body = encodeEnvelope(env);
  if (!body.ok()) return base::wrap(body.error(), "encode envelope");
  return WriteBody(*body);
}

base::Error FrameWriter::WriteBody(std::string_view body) {
  if (body.size() > maxFrameBytes) {
    return base::errorf("frame too large: {} (max {})", body.size(), maxFrameBytes);
  }
  auto n = static_cast<uint32_t>(body.size());
  const char header[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                          static_cast<char>(n)};
  std::lock_guard lock(mu_);
  if (base::Error err = out_.write(header, sizeof header)) return err;
  if (base::Error err = out_.write(body.data(), body.size())) return err;
  return out_.flush();
}

}  // namespace pluginbus
