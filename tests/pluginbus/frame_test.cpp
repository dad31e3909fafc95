// Frame codec over real pipes and socket pairs: lengths at the limit, bad
// bodies, truncated streams and concurrent writers.
#include "pluginbus/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pluginbus/byte_stream.h"

namespace pluginbus {
namespace {

// The length as four bytes, most significant first; each cast keeps the low eight bits. 10 becomes
// 00 00 00 0a, and 16777216 becomes 01 00 00 00.
std::string header(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Writes raw bytes from one end on a thread and reads envelopes on the other.
struct RawPipe {
  std::unique_ptr<FdStream> writerEnd;
  std::unique_ptr<FdStream> readerEnd;
  // A pipe runs one way only: the first stream of the pair writes and the second reads.
  RawPipe() {
    auto pair = pipePairStreams();
    EXPECT_TRUE(pair.ok());
    writerEnd = std::move(pair->first);
    readerEnd = std::move(pair->second);
  }
  // Feeds `bytes` then closes the writing end so the reader sees the end.
  std::thread feed(std::string bytes) {
    // A body larger than the pipe's buffer blocks the write until the other side reads, so feeding
    // and reading need separate threads. The thread uses this object and has to be joined before
    // it goes away. Write errors are ignored because a reader may stop before taking everything.
    return std::thread([this, b = std::move(bytes)] {
      writerEnd->write(b.data(), b.size()).ignore();
      writerEnd->close().ignore();
    });
  }
};

TEST(FrameTest, RoundTripPreservesEveryField) {
  auto pair = socketPairStreams();
  ASSERT_TRUE(pair.ok());
  FrameWriter writer(*pair->first);
  FrameReader reader(*pair->second);

  Envelope env;
  env.JSONRPC = "2.0";
  env.ID = "id-1";
  env.ReplyTo = "r";
  env.Kind = "EVENT";
  env.Method = "tool.execute";
  // The numbers are written as doubles because that is how they are read back, and the whole
  // envelope is compared below.
  env.Params = base::Json::object({{"name", "x"}, {"n", 3.0}, {"list", base::Json::array({1.0, "two", nullptr})}});
  env.Flags.Urgent = true;
  env.Meta.PluginID = "developer-tools";
  env.Meta.Seq = 42;
  env.Meta.Caps = {"tool.register", "hook.register"};
  ASSERT_FALSE(writer.WriteEnvelope(env));
  auto got = reader.ReadEnvelope();
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, env);
}

TEST(FrameTest, WrittenBytesAreLengthThenCompactBody) {
  RawPipe p;
  FrameWriter writer(*p.writerEnd);
  Envelope cancel;
  cancel.JSONRPC = "2.0";
  cancel.ID = "abc";
  cancel.ReplyTo = "abc";
  cancel.Kind = "CANCEL";
  ASSERT_FALSE(writer.WriteEnvelope(cancel));
  // Unset method and params leave no key behind, while flags and meta are written even when empty.
  // There is no white space between the tokens.
  const std::string body = R"({"jsonrpc":"2.0","id":"abc","reply_to":"abc","kind":"CANCEL","flags":{},"meta":{}})";
  std::string raw(4 + body.size(), '\0');
  // Reads the bytes directly instead of through FrameReader, so the layout is checked without
  // relying on the decoder.
  BufferedReader in(*p.readerEnd);
  ASSERT_FALSE(in.readFull(raw.data(), raw.size()));
  EXPECT_EQ(raw, header(static_cast<uint32_t>(body.size())) + body);
}

TEST(FrameTest, LengthLimitIsInclusive) {
  // A 16 MiB body: a JSON object padded with white space to the exact limit.
  std::string body = R"({"kind":"EVENT"})";
  // Pads the body to 16777216 bytes. White space after a JSON value is allowed, so it still
  // decodes.
  body.resize(maxFrameBytes, ' ');
  RawPipe p;
  std::thread t = p.feed(header(maxFrameBytes) + body);
  FrameReader reader(*p.readerEnd);
  auto env = reader.ReadEnvelope();
  t.join();
  ASSERT_TRUE(env.ok()) << env.error().text();
  EXPECT_EQ(env->Kind, "EVENT");
}

TEST(FrameTest, InvalidLengthsAreRejectedWithoutReadingTheBody) {
  struct Case {
    uint32_t length;
    std::string want;
  };
  // The values just outside the allowed range, 0 and limit plus one, and the largest 32-bit
  // length, which has to be reported as unsigned and not as -1.
  for (const Case& c : {Case{0, "invalid frame length 0"}, Case{maxFrameBytes + 1, "invalid frame length 16777217"},
                        Case{0xffffffffu, "invalid frame length 4294967295"}}) {
    RawPipe p;
    // Only the header is sent: reading the body would block until the close
    // and then report something else.
    std::thread t = p.feed(header(c.length) + "{}");
    FrameReader reader(*p.readerEnd);
    auto env = reader.ReadEnvelope();
    t.join();
    ASSERT_FALSE(env.ok());
    EXPECT_EQ(env.error().text(), c.want);
  }
}

TEST(FrameTest, StreamEndsAreClassified) {
  struct Case {
    std::string bytes;
    base::ErrorKind kind;
  };
  // In order: nothing at all, two of the four header bytes, a header without its body, and five of
  // ten body bytes. The explicit size keeps the two NUL bytes, at which a plain literal would
  // stop.
  for (const Case& c : {Case{"", base::ErrorKind::endOfInput}, Case{std::string("\0\0", 2), base::ErrorKind::unexpectedEndOfInput},
                        Case{header(10), base::ErrorKind::unexpectedEndOfInput},
                        Case{header(10) + "{\"kin", base::ErrorKind::unexpectedEndOfInput}}) {
    RawPipe p;
    std::thread t = p.feed(c.bytes);
    FrameReader reader(*p.readerEnd);
    auto env = reader.ReadEnvelope();
    t.join();
    ASSERT_FALSE(env.ok());
    EXPECT_TRUE(env.error().is(c.kind)) << "bytes " << c.bytes.size() << ": " << env.error().text();
    // Only an end between frames counts as endOfInput. The check also makes sure that the two
    // kinds never both match one error.
    EXPECT_EQ(env.error().is(base::ErrorKind::endOfInput), c.bytes.empty());
  }
}

TEST(FrameTest, BodiesThatAreNotEnvelopesFailToDecode) {
  // The first three are valid JSON but not objects, the fourth is broken JSON, and the rest are
  // objects with a field of the wrong type or, for seq, a negative number.
  for (const std::string body : {"42", "[1,2]", "\"s\"", "{not json", R"({"kind":5})", R"({"meta":{"seq":-1}})",
                                 R"({"flags":[]})", R"({"meta":{"caps":[1]}})"}) {
    RawPipe p;
    std::thread t = p.feed(header(static_cast<uint32_t>(body.size())) + body);
    FrameReader reader(*p.readerEnd);
    auto env = reader.ReadEnvelope();
    t.join();
    ASSERT_FALSE(env.ok()) << body;
    // Only the prefix is compared, since what follows differs with the body.
    EXPECT_EQ(env.error().text().rfind("decode envelope: ", 0), 0u) << env.error().text();
  }
}

TEST(FrameTest, MissingKindAndUnknownKeysAreAccepted) {
  const std::string body = R"({"id":"x","surprise":{"a":[1]},"result":null,"params":{"n":1}})";
  RawPipe p;
  std::thread t = p.feed(header(static_cast<uint32_t>(body.size())) + body);
  FrameReader reader(*p.readerEnd);
  auto env = reader.ReadEnvelope();
  t.join();
  ASSERT_TRUE(env.ok()) << env.error().text();
  EXPECT_EQ(env->Kind, "");
  EXPECT_EQ(env->ID, "x");
  // A null result counts as no result at all.
  EXPECT_FALSE(env->Result.has_value());
  ASSERT_TRUE(env->Params.has_value());
  // The integer 1 in the text is decoded as a floating-point number.
  EXPECT_TRUE((*env->Params)["n"].is_number_float());
}

TEST(FrameTest, OverLongEnvelopeIsRefusedBeforeWriting) {
  auto pair = socketPairStreams();
  ASSERT_TRUE(pair.ok());
  FrameWriter writer(*pair->first);
  Envelope env;
  env.JSONRPC = "2.0";
  env.Kind = "EVENT";
  // {"jsonrpc":"2.0","kind":"EVENT","params":"<s>","flags":{},"meta":{}}
  const size_t overhead = std::string(R"({"jsonrpc":"2.0","kind":"EVENT","params":"","flags":{},"meta":{}})").size();
  // Fills params so that the encoded body is overhead plus maxFrameBytes + 1 - overhead, one byte
  // over the limit.
  env.Params = std::string(maxFrameBytes + 1 - overhead, 'x');
  base::Error err = writer.WriteEnvelope(env);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "frame too large: 16777217 (max 16777216)");

  // Nothing was written: the next frame is the first thing the reader sees.
  env.Params = "small";
  ASSERT_FALSE(writer.WriteEnvelope(env));
  FrameReader reader(*pair->second);
  auto got = reader.ReadEnvelope();
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got->Params, "small");
}

TEST(FrameTest, NonFiniteNumbersFailToEncode) {
  auto pair = socketPairStreams();
  ASSERT_TRUE(pair.ok());
  FrameWriter writer(*pair->first);
  Envelope env;
  env.Kind = "EVENT";
  // JSON has no way to write infinity, so the encoder has to report it.
  env.Params = base::Json::object({{"x", std::numeric_limits<double>::infinity()}});
  base::Error err = writer.WriteEnvelope(env);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text().rfind("encode envelope: ", 0), 0u) << err.text();
}

TEST(FrameTest, ConcurrentWritersNeverInterleave) {
  auto pair = socketPairStreams();
  ASSERT_TRUE(pair.ok());
  // One writer is shared by all the threads; it has to keep the pieces of each frame together.
  FrameWriter writer(*pair->first);
  constexpr int writers = 4;
  constexpr int perWriter = 50;
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; w++) {
    // `w` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, w] {
      for (int i = 0; i < perWriter; i++) {
        Envelope env;
        env.JSONRPC = "2.0";
        env.Kind = "EVENT";
        env.Method = "w" + std::to_string(w);
        // Bodies larger than the 64 KiB buffer force several writes per frame.
        env.Params = base::Json::object({{"i", i}, {"pad", std::string(70000 + w * 1000, 'a' + w)}});
        ASSERT_FALSE(writer.WriteEnvelope(env));
      }
    });
  }
  // Reading starts while the writers are still at work. The 200 frames come to more than 14 MB,
  // far beyond a socket buffer, so joining the writers first would block for good.
  FrameReader reader(*pair->second);
  // The next index expected from each writer: their frames may mix, but each writer's own must
  // arrive in order.
  std::vector<int> next(writers, 0);
  for (int n = 0; n < writers * perWriter; n++) {
    auto env = reader.ReadEnvelope();
    ASSERT_TRUE(env.ok()) << env.error().text();
    // Takes the writer's number from the method, so "w2" gives 2. This works for up to ten
    // writers.
    int w = env->Method[1] - '0';
    ASSERT_EQ((*env->Params)["i"].get<double>(), next[w]);
    // Length and letter both depend on the writer, for instance 72000 times 'c' for writer 2, so
    // bytes from another frame would be noticed.
    ASSERT_EQ((*env->Params)["pad"].get<std::string>(), std::string(70000 + w * 1000, 'a' + w));
    next[w]++;
  }
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace pluginbus
