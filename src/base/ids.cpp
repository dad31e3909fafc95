// UUIDs from OpenSSL's CSPRNG (thread-safe, per-thread DRBG in OpenSSL 3). If
// it ever fails, a per-thread generator seeded from std::random_device keeps
// identifiers unique, which is all callers rely on.
#include "base/ids.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>

namespace base {
namespace {

void fallbackBytes(std::array<unsigned char, 16>& bytes) {
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  for (size_t i = 0; i < bytes.size(); i += 8) {
    uint64_t v = engine();
    for (size_t j = 0; j < 8; ++j) {
      bytes[i + j] = static_cast<unsigned char>(v & 0xff);
      v >>= 8;
    }
  }
}

}  // namespace

std::string newUUID() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) fallbackBytes(b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant

  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[b[i] >> 4]);
    out.push_back(digits[b[i] & 0x0f]);
  }
  return out;
}

}  // namespace base
