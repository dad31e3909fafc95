// Digests against published test vectors, and stable identifiers.
#include "base/hash.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace base {
namespace {

// Pins the digest functions to fixed hex strings first, then uses sha256Hex as the reference for
// stableID. Expected identifiers are built by writing out the joined bytes by hand and hashing
// them, so a stableID failure while the vector test passes points at the joining rather than at
// the hash.
TEST(Hash, KnownDigestVectors) {
  struct Case {
    const char* name;
    std::function<std::string(std::string_view)> digest;
    const char* empty;
    const char* abc;
  };
  const Case cases[] = {
      {"sha256", sha256Hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"sha1", sha1Hex, "da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha512", sha512Hex,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"md5", md5Hex, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.digest(""), c.empty) << c.name;
    EXPECT_EQ(c.digest("abc"), c.abc) << c.name;
  }
}

TEST(Hash, DigestCoversEmbeddedZeroBytes) {
  // The explicit length of 3 keeps the bytes after the zero. Built from the literal alone, the
  // string would end at "a" and the first check would compare equal digests.
  const std::string withZero("a\0b", 3);
  EXPECT_NE(sha256Hex(withZero), sha256Hex("a"));
  EXPECT_NE(sha256Hex(withZero), sha256Hex("ab"));
}

TEST(Hash, HexEncodeIsLowerCaseTwoDigitsPerByte) {
  EXPECT_EQ(hexEncode(""), "");
  // Length 6 is needed because the input starts with a zero byte. 0x01 must keep its leading zero
  // as "01", and 0x80 and above must not be widened as negative chars.
  EXPECT_EQ(hexEncode(std::string("\x00\x01\x7f\x80\xab\xff", 6)), "00017f80abff");
  EXPECT_EQ(hexEncode("Az"), "417a");
}

TEST(StableID, SinglePartIsTheDigestOfItsBytes) {
  EXPECT_EQ(stableID({"abc"}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(stableID({""}), sha256Hex(""));
}

TEST(StableID, PartsAreJoinedByOneZeroByte) {
  EXPECT_EQ(stableID({"a", "b"}), sha256Hex(std::string("a\0b", 3)));
  // An empty part still gets its separators: 4 + 1 + 0 + 1 + 4 = 10 bytes.
  EXPECT_EQ(stableID({"root", "", "task"}), sha256Hex(std::string("root\0\0task", 10)));
  EXPECT_NE(stableID({"a", "b"}), stableID({"ab"}));
  EXPECT_NE(stableID({"a", "b"}), stableID({"a", "b", ""}));
  EXPECT_NE(stableID({"a", "b"}), stableID({"b", "a"}));
}

TEST(StableID, VectorFormAgrees) {
  EXPECT_EQ(stableID(std::vector<std::string>{"workspace", "/w", "go"}), stableID({"workspace", "/w", "go"}));
  EXPECT_EQ(stableID(std::vector<std::string>{"abc"}), stableID({"abc"}));
  // A zero byte inside a part is hashed as it is, so "x", the separator and "\0y" give the four
  // bytes x, 0, 0, y.
  const std::string id = stableID(std::vector<std::string>{"x", std::string("\0y", 2)});
  EXPECT_EQ(id, sha256Hex(std::string("x\0\0y", 4)));
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace base
