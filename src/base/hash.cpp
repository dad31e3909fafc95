// Digests through OpenSSL's EVP interface. The digest functions cannot fail
// for in-memory input short of memory exhaustion; that case yields an empty
// text rather than an exception.
#include "base/hash.h"

#include <openssl/evp.h>

#include <memory>

namespace base {
namespace {

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Feeds each piece in turn, with a zero byte between pieces when `joined`.
template <typename Range>
std::string digestHex(const EVP_MD* md, const Range& pieces, bool joined) {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
  bool first = true;
  for (const auto& piece : pieces) {
    if (joined && !first && EVP_DigestUpdate(ctx.get(), "\0", 1) != 1) return {};
    first = false;
    if (EVP_DigestUpdate(ctx.get(), piece.data(), piece.size()) != 1) return {};
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) return {};
  return hexEncode(std::string_view(reinterpret_cast<const char*>(out), len));
}

std::string digestHex(const EVP_MD* md, std::string_view bytes) {
  const std::string_view one[] = {bytes};
  return digestHex(md, one, false);
}

}  // namespace

std::string sha256Hex(std::string_view bytes) { return digestHex(EVP_sha256(), bytes); }
std::string sha1Hex(std::string_view bytes) { return digestHex(EVP_sha1(), bytes); }
std::string sha512Hex(std::string_view bytes) { return digestHex(EVP_sha512(), bytes); }
std::string md5Hex(std::string_view bytes) { return digestHex(EVP_md5(), bytes); }

std::string hexEncode(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = digits[b >> 4];
    out[2 * i + 1] = digits[b & 0x0f];
  }
  return out;
}

std::string stableID(std::initializer_list<std::string_view> parts) { return digestHex(EVP_sha256(), parts, true); }

std::string stableID(const std::vector<std::string>& parts) { return digestHex(EVP_sha256(), parts, true); }

}  // namespace base
