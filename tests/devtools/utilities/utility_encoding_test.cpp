// The "base64", "hex" and "hash" domains against independent references:
// OpenSSL's Base64 encoder and digests of every length class, and round
// trips of arbitrary bytes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "devtools/utilities/utility_test_support.h"

namespace devtools {
namespace {

using testing::callUtility;
using testing::errorOf;
using testing::outputOf;

// Random bytes of the given length whose ends are not white space (the
// input reader trims those).
std::string randomBytes(std::mt19937& rng, std::size_t length) {
  // The distribution draws ints because the standard doesn't allow char as its result type; each
  // value from 0 to 255 is then narrowed to one byte, so NUL and non-UTF-8 bytes can occur inside
  // the string.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(rng));
  // front() and back() are undefined on an empty string. At length 1 both name the same byte, so
  // the result is "y".
  if (!bytes.empty()) {
    bytes.front() = 'x';
    bytes.back() = 'y';
  }
  return bytes;
}

// EVP_EncodeBlock writes four characters for each started group of three bytes, then a NUL. For 4
// input bytes the buffer is 4 * 2 + 1 = 9; the call returns 8, and the resize drops the NUL.
std::string opensslBase64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TEST(EncodingUtilityTest, Base64MatchesOpenSslAndRoundTrips) {
  std::mt19937 rng(7);
  // The lengths cover every remainder modulo 3, hence two, one or no padding characters: 31 leaves
  // 1, 32 leaves 2, 33 leaves 0.
  for (std::size_t length : {1, 2, 3, 4, 5, 6, 7, 31, 32, 33, 1000, 65537}) {
    SCOPED_TRACE(length);
    const std::string bytes = randomBytes(rng, length);
    base::Json encoded = outputOf(callUtility("base64", "encode", bytes));
    ASSERT_TRUE(encoded.is_string());
    EXPECT_EQ(encoded.get<std::string>(), opensslBase64(bytes));
    EXPECT_EQ(outputOf(callUtility("base64", "decode", encoded.get<std::string>())), bytes);
  }
}

TEST(EncodingUtilityTest, HexRoundTrips) {
  std::mt19937 rng(11);
  for (std::size_t length : {1, 2, 255, 4096}) {
    SCOPED_TRACE(length);
    const std::string bytes = randomBytes(rng, length);
    base::Json encoded = outputOf(callUtility("hex", "encode", bytes));
    ASSERT_TRUE(encoded.is_string());
    EXPECT_EQ(encoded.get<std::string>().size(), 2 * length);
    // Only lower-case digits pass, so upper-case output would fail here even though it has the
    // right length.
    EXPECT_EQ(encoded.get<std::string>().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(outputOf(callUtility("hex", "decode", encoded.get<std::string>())), bytes);
  }
}

TEST(EncodingUtilityTest, HexDecodeErrorsNameTheByte) {
  struct Case {
    std::string input;
    std::string want;
  };
  // "41 42" has five characters yet expects the invalid byte error, so a bad byte takes precedence
  // over odd length. A byte is named as the code point of the same value: 0xC3 is shown as U+00C3,
  // quoted in its two-byte UTF-8 form, while 0x7F and 0xAD get no quoted character.
  const std::vector<Case> cases = {
      {"0x41", "encoding/hex: invalid byte: U+0078 'x'"},
      {"41 42", "encoding/hex: invalid byte: U+0020 ' '"},
      {"4\x7f", "encoding/hex: invalid byte: U+007F"},
      {"4\xc3", "encoding/hex: invalid byte: U+00C3 '\xC3\x83'"},
      {"4\xad", "encoding/hex: invalid byte: U+00AD"},
      {"4142a", "encoding/hex: odd length hex string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(errorOf(callUtility("hex", "decode", c.input)), c.want);
  }
}

TEST(EncodingUtilityTest, DigestsMatchOpenSsl) {
  struct Case {
    const char* operation;
    const EVP_MD* md;
    std::size_t digits;
  };
  const std::vector<Case> cases = {
      {"md5", EVP_md5(), 32}, {"sha1", EVP_sha1(), 40}, {"sha256", EVP_sha256(), 64}, {"sha512", EVP_sha512(), 128}};
  std::mt19937 rng(3);
  // Lengths around the 64- and 128-byte block sizes, where padding changes.
  for (std::size_t length : {1, 55, 56, 64, 111, 112, 128, 100000}) {
    // MD5, SHA-1 and SHA-256 append one marker byte and an 8-byte length: 55 + 9 fills one 64-byte
    // block, 56 spills into a second. SHA-512 has a 16-byte length, so its step lies between 111
    // and 112.
    const std::string bytes = randomBytes(rng, length);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(length));
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int size = 0;
      ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, c.md, nullptr), 1);
      std::string want;
      for (unsigned int i = 0; i < size; ++i) {
        static constexpr char hex[] = "0123456789abcdef";
        // The high four bits come first: 0xA3 becomes "a3".
        want += hex[digest[i] >> 4];
        want += hex[digest[i] & 0xF];
      }
      // Checks the reference itself against the table before it is used, e.g. 32 SHA-256 bytes
      // give 64 digits.
      ASSERT_EQ(want.size(), c.digits);
      EXPECT_EQ(outputOf(callUtility("hash", c.operation, bytes)), want);
    }
  }
}

}  // namespace
}  // namespace devtools
