// boundedBuffer keeps the newest bytes up to its cap, and lockedWriter feeds
// a job log with per-chunk line prefixes.
#include "devtools/core/bounded_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "devtools/core/locked_writer.h"

namespace devtools {
namespace {

// The mark stands once in front of the kept bytes and does not count toward the cap, so the text
// can be longer than the cap by this length.
const std::string marker = "[earlier output truncated]\n";

struct BufferCase {
  std::string name;
  int64_t cap;
  std::vector<std::string> writes;
  std::string want;  // String()
  bool truncated;
};

TEST(BoundedBufferTest, Table) {
  // Filling the cap exactly is not truncation; the first byte beyond it is. With cap 10, "abcde"
  // and "fghijk" make 11 bytes, so the "a" goes. With cap 4, "abc" and "def" leave "cdef" with the
  // ring wrapped, and the next 8 bytes replace all of it, leaving "klmn". Once set, the mark
  // stays, even after an empty write.
  const std::vector<BufferCase> cases = {
      {"nothing written", 10, {}, "", false},
      {"empty write", 10, {""}, "", false},
      {"below the cap", 10, {"abc"}, "abc", false},
      {"one write of exactly the cap", 10, {"abcdefghij"}, "abcdefghij", false},
      {"two writes that fill the cap exactly", 10, {"abcde", "fghij"}, "abcdefghij", false},
      {"single write larger than the cap", 10, {"abcdefghijklmno"}, marker + "fghijklmno", true},
      {"overflow by one byte", 10, {"abcde", "fghijk"}, marker + "bcdefghijk", true},
      {"many small writes", 10, {"abc", "abc", "abc", "abc", "abc"}, marker + "cabcabcabc", true},
      {"large write after the ring wrapped", 4, {"abc", "def", "ghijklmn"}, marker + "klmn", true},
      {"write of exactly the cap into a full ring", 4, {"abcde", "wxyz"}, marker + "wxyz", true},
      {"empty write keeps the mark", 3, {"abcd", ""}, marker + "bcd", true},
      {"cap of one", 1, {"ab", "c", "", "de"}, marker + "e", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boundedBuffer b(c.cap);
    // Write reports the full input size even when bytes are dropped, so a caller does not mistake
    // the cap for a short write.
    for (const auto& w : c.writes) EXPECT_EQ(b.Write(w), w.size());
    EXPECT_EQ(b.String(), c.want);
    EXPECT_EQ(b.truncated(), c.truncated);
    EXPECT_LE(b.String().size(), static_cast<size_t>(c.cap) + marker.size());
  }
}

TEST(BoundedBufferTest, ZeroOrNegativeCapMeansFourMiB) {
  for (int64_t cap : {int64_t{0}, int64_t{-5}}) {
    SCOPED_TRACE(cap);
    boundedBuffer b(cap);
    // 4194304 is 4 * 1024 * 1024, so this write fills the default cap to the last byte without
    // cutting.
    const std::string full(4194304, 'x');
    EXPECT_EQ(b.Write(full), full.size());
    EXPECT_EQ(b.max(), 4194304);
    EXPECT_FALSE(b.truncated());
    EXPECT_EQ(b.String(), full);
    // One more byte pushes out exactly one: 4194303 of the x bytes stay, followed by the y.
    b.Write("y");
    EXPECT_TRUE(b.truncated());
    const std::string got = b.String();
    EXPECT_EQ(got.size(), 4194304 + marker.size());
    EXPECT_EQ(got, marker + std::string(4194303, 'x') + "y");
  }
}

// The ring against the obvious model (append, keep the tail), over write
// sizes around the cap and across many wrap-arounds.
TEST(BoundedBufferTest, MatchesTailModel) {
  // The fixed seed gives the same writes in each run, so a failure can be repeated.
  std::mt19937 rng(20240607);
  for (int64_t cap : {1, 2, 7, 64, 1000}) {
    for (int round = 0; round < 20; round++) {
      boundedBuffer b(cap);
      std::string all;
      const int writes = 1 + static_cast<int>(rng() % 60);
      for (int i = 0; i < writes; i++) {
        // Sizes run from 0 to twice the cap plus 1, which for cap 1 means 0 to 3. That mixes empty
        // writes, partial fills and writes that replace the whole ring.
        const size_t n = rng() % (static_cast<size_t>(cap) * 2 + 2);
        std::string chunk;
        for (size_t k = 0; k < n; k++) chunk.push_back(static_cast<char>('a' + rng() % 26));
        b.Write(chunk);
        all += chunk;
        const bool dropped = all.size() > static_cast<size_t>(cap);
        const std::string tail = dropped ? all.substr(all.size() - static_cast<size_t>(cap)) : all;
        // Comparing after each write, and not just at the end, names the first write that went
        // wrong before later ones can cover it up.
        ASSERT_EQ(b.String(), (dropped ? marker : "") + tail) << "cap " << cap << " write " << i;
        ASSERT_EQ(b.truncated(), dropped);
      }
    }
  }
}

// Binary data, including zero bytes, comes back unchanged.
TEST(BoundedBufferTest, KeepsBinaryBytes) {
  boundedBuffer b(6);
  // The length must be given: the literal starts with a zero byte, so building the string from the
  // bare pointer would give an empty one. Its six bytes just fit the cap.
  const std::string data("\0\x01\xff\n\0z", 6);
  b.Write(data);
  EXPECT_EQ(b.String(), data);
}

// A job log that records every append.
class recordingLog : public jobLog {
 public:
  // The view is copied into a string, because the writer's text need not live on after the call.
  void appendLog(std::string_view text) override { appends.emplace_back(text); }
  void logLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> appends;
  std::vector<std::string> lines;
};

struct PrefixCase {
  std::string chunk;
  std::string want;
};

TEST(LockedWriterTest, PrefixesEveryNonEmptyLineOfAChunk) {
  // A line with no characters before its line feed gets no prefix, so "a\n\nb" has two prefixes
  // and not three. A carriage return counts as content. Text after the last line feed is prefixed
  // like a full line.
  const std::vector<PrefixCase> cases = {
      {"one\n", "[stderr] one\n"},
      {"one\ntwo\n", "[stderr] one\n[stderr] two\n"},
      {"no line feed", "[stderr] no line feed"},
      {"a\n\nb", "[stderr] a\n\n[stderr] b"},
      {"\n", "\n"},
      {"\n\nx\n", "\n\n[stderr] x\n"},
      {"cr\r\n", "[stderr] cr\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk);
    recordingLog log;
    lockedWriter w(100, &log, "[stderr] ");
    EXPECT_EQ(w.Write(c.chunk), c.chunk.size());
    // One write makes one append, even for several lines, so a chunk reaches the log in one piece.
    ASSERT_EQ(log.appends.size(), 1u);
    EXPECT_EQ(log.appends[0], c.want);
    // The buffer keeps the raw bytes.
    EXPECT_EQ(w.String(), c.chunk);
    EXPECT_TRUE(log.lines.empty());
  }
}

TEST(LockedWriterTest, PrefixIsPerChunkAndStandardOutputIsUnchanged) {
  recordingLog log;
  lockedWriter err(100, &log, "[stderr] ");
  // The writer does not remember that a line is still open, so "par" and "tial\n" each get a
  // prefix although they form one line. The buffer joins them without prefixes. The empty write
  // further down adds nothing to the log.
  err.Write("par");
  err.Write("tial\n");
  lockedWriter out(100, &log, "");
  out.Write("plain\n\nlines");
  out.Write("");
  EXPECT_EQ(log.appends, (std::vector<std::string>{"[stderr] par", "[stderr] tial\n", "plain\n\nlines"}));
  EXPECT_EQ(err.String(), "partial\n");
}

TEST(LockedWriterTest, LogGetsEverythingWhileTheBufferKeepsTheTail) {
  recordingLog log;
  // The cap limits the buffer alone. Of the eight bytes written the buffer keeps the last four,
  // while the log receives both chunks whole.
  lockedWriter w(4, &log, "");
  w.Write("abcdef");
  w.Write("gh");
  EXPECT_EQ(w.String(), marker + "efgh");
  EXPECT_TRUE(w.truncated());
  EXPECT_EQ(log.appends, (std::vector<std::string>{"abcdef", "gh"}));
}

TEST(LockedWriterTest, WorksWithoutAJob) {
  // A null log is allowed and simply gets nothing. The cap of 0 still keeps output, and the prefix
  // stays out of the buffer.
  lockedWriter w(0, nullptr, "[stderr] ");
  EXPECT_EQ(w.Write("x\n"), 2u);
  EXPECT_EQ(w.String(), "x\n");
  EXPECT_FALSE(w.truncated());
}

}  // namespace
}  // namespace devtools
