// The protocol's framing: sorting incoming lines, the lines written back,
// reading lines from a real pipe or socket (oversized ones included, arriving
// in any pieces) and finding the id of a message too long to keep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mcp/json_rpc.h"
#include "mcp/line_reader.h"
#include "mcp/oversized_message.h"

namespace {

using base::Json;
using Kind = mcp::IncomingMessage::Kind;

// Drives the message functions and the line reader with hand-written input and compares what comes
// out field by field. Text cases run from tables, each under a trace naming the failing row.
// Reader cases need a real descriptor, so helpers fill a pipe or socket from a second thread while
// the test thread reads to the end of input. The last test cuts long messages into a head and a
// tail by hand, the same form in which the reader hands over a line above its limit.
TEST(McpMessagesTest, IncomingLinesAreSorted) {
  struct Case {
    std::string line;
    Kind kind;
    Json id;
    std::string method;
    // The code is compared for invalid rows and the method for the other rows, so the 0 and the
    // empty string in the unused column are fillers.
    int code;  // for invalid lines
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", Kind::request, 1, "ping", 0},
      {R"({"jsonrpc":"2.0","id":"a-1","method":"tools/list","params":{}})", Kind::request, "a-1", "tools/list", 0},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", Kind::notification, nullptr,
       "notifications/initialized", 0},
      {R"({"jsonrpc":"2.0","id":7,"result":{}})", Kind::response, 7, "", 0},
      {R"({"jsonrpc":"2.0","id":7,"error":{"code":1,"message":"x"}})", Kind::response, 7, "", 0},
      // A line that does not parse is answered with its id when its outline
      // shows one.
      {R"({"jsonrpc":"2.0","id":1,"method":"ping")", Kind::invalid, 1, "", mcp::rpcerrors::parseError},
      {R"({"jsonrpc":"2.0","id":"L","method":"tools/call","params":{"arguments":{"limit":1e400}}})", Kind::invalid,
       "L", "", mcp::rpcerrors::parseError},
      {R"({"jsonrpc":"2.0","method":"m","params":{"s":"\q"},"id":42})", Kind::invalid, 42, "",
       mcp::rpcerrors::parseError},
      {R"({"jsonrpc": "2.0", "method": "foobar, "params": "bar", "baz])", Kind::invalid, nullptr, "",
       mcp::rpcerrors::parseError},
      {"not json", Kind::invalid, nullptr, "", mcp::rpcerrors::parseError},
      {R"("ping")", Kind::invalid, nullptr, "", mcp::rpcerrors::invalidRequest},
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", Kind::invalid, 3, "", mcp::rpcerrors::invalidRequest},
      {R"({"id":3,"method":"ping"})", Kind::invalid, 3, "", mcp::rpcerrors::invalidRequest},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", Kind::invalid, nullptr, "", mcp::rpcerrors::invalidRequest},
      {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})", Kind::invalid, nullptr, "",
       mcp::rpcerrors::invalidRequest},
      {R"({"jsonrpc":"2.0","id":4,"method":12})", Kind::invalid, 4, "", mcp::rpcerrors::invalidRequest},
      {R"({"jsonrpc":"2.0","id":5})", Kind::invalid, 5, "", mcp::rpcerrors::invalidRequest},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":[1,2]})", Kind::invalid, 6, "",
       mcp::rpcerrors::invalidParams},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":"x"})", Kind::invalid, 6, "",
       mcp::rpcerrors::invalidParams},
  };
  for (const Case& c : cases) {
    // The trace puts the raw line into every failure below; without it a failed row could not be
    // told from its neighbours.
    SCOPED_TRACE(c.line);
    const mcp::IncomingMessage m = mcp::classifyMessage(c.line);
    EXPECT_EQ(m.kind, c.kind);
    // The id is checked for invalid lines too, because the error answer has to carry it. The row
    // with the bad escape \q has its id after the broken spot and must still give 42.
    EXPECT_EQ(m.id, c.id);
    if (c.kind == Kind::invalid) {
      EXPECT_EQ(m.error.code, c.code);
      EXPECT_FALSE(m.error.message.empty());
    } else {
      EXPECT_EQ(m.method, c.method);
    }
  }
  // Params are handed on as parsed. An explicit null is let through as null, while the array and
  // string params in the table are refused with invalidParams.
  EXPECT_EQ(mcp::classifyMessage(R"({"jsonrpc":"2.0","id":1,"method":"x","params":{"a":[1]}})").params,
            Json::parse(R"({"a":[1]})"));
  EXPECT_TRUE(mcp::classifyMessage(R"({"jsonrpc":"2.0","id":1,"method":"x","params":null})").params.is_null());

  // An array is a batch; its elements are sorted one by one later.
  const mcp::IncomingMessage batch = mcp::classifyMessage(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},7])");
  EXPECT_EQ(batch.kind, Kind::batch);
  EXPECT_EQ(batch.batch, Json::parse(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},7])"));
  // Sorting a batch does not judge its elements: the stray 7 sits in the batch untouched and
  // becomes an invalidRequest only when it is passed to classifyValue by itself.
  EXPECT_EQ(mcp::classifyValue(batch.batch[0]).kind, Kind::request);
  EXPECT_EQ(mcp::classifyValue(batch.batch[1]).error.code, mcp::rpcerrors::invalidRequest);
}

// An id a double would change is kept as written: valid, distinct from its
// neighbours and written back digit for digit.
TEST(McpMessagesTest, IdsBeyondADoubleKeepTheirDigits) {
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Rounded, it would
  // become 9007199254740992, the neighbour's id, and two requests would share one key.
  const mcp::IncomingMessage big = mcp::classifyMessage(R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})");
  const mcp::IncomingMessage neighbour =
      mcp::classifyMessage(R"({"jsonrpc":"2.0","id":9007199254740992,"method":"ping"})");
  ASSERT_EQ(big.kind, Kind::request);
  ASSERT_EQ(neighbour.kind, Kind::request);
  EXPECT_TRUE(mcp::isIdValue(big.id));
  EXPECT_EQ(mcp::idKey(big.id), "9007199254740993");
  EXPECT_NE(mcp::idKey(big.id), mcp::idKey(neighbour.id));
  // Compared as text and not as parsed JSON, so a changed digit cannot hide behind the same
  // rounding on both sides. This also pins the key order id, jsonrpc, result.
  EXPECT_EQ(mcp::resultLine(big.id, Json::object()), R"({"id":9007199254740993,"jsonrpc":"2.0","result":{}})");
}

TEST(McpMessagesTest, WrittenLinesAreSingleLineJsonRpc) {
  // The \n inside the raw string is a JSON escape, so the parsed value holds a real line break.
  // Writing it has to escape it again, or the reader at the other end would see two broken
  // messages.
  const std::string result = mcp::resultLine("id-1", Json::parse(R"({"text":"two\nlines"})"));
  // A null id stands for a request whose id could not be found; it must appear as "id":null and
  // not be left out.
  const std::string error = mcp::errorLine(nullptr, mcp::rpcerrors::methodNotFound, "Method not found: x");
  const std::string note = mcp::notificationLine("notifications/progress", Json::parse(R"({"progress":1})"));
  for (const std::string& line : {result, error, note}) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_EQ(Json::parse(result), Json::parse(R"({"jsonrpc":"2.0","id":"id-1","result":{"text":"two\nlines"}})"));
  EXPECT_EQ(Json::parse(error),
            Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found: x"}})"));
  EXPECT_EQ(Json::parse(note),
            Json::parse(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})"));
  // Ids keep their type as map keys.
  EXPECT_NE(mcp::idKey(7), mcp::idKey("7"));
}

// Reads every line from fds[0] while `write` fills fds[1] on another thread
// (which then closes it).
std::vector<mcp::InputLine> readWhileWriting(const int (&fds)[2], size_t maxLine, const std::function<void(int)>& write) {
  // Writing needs its own thread because a pipe holds a limited amount: a large input written
  // before any reading would block for good. Closing the write end afterwards is what gives the
  // reader its end of input and lets the loop below finish.
  std::thread writer([&] {
    write(fds[1]);
    ::close(fds[1]);
  });
  mcp::LineReader reader(fds[0], maxLine);
  std::vector<mcp::InputLine> lines;
  mcp::InputLine line;
  while (reader.next(line) == mcp::LineReader::Status::line) lines.push_back(line);
  // Joined before the read end is closed, so the writer is not left writing into a pipe without a
  // reader, which would raise SIGPIPE.
  writer.join();
  ::close(fds[0]);
  return lines;
}

// Writes `input` into a pipe from another thread and reads every line.
std::vector<mcp::InputLine> readAll(const std::string& input, size_t maxLine) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return readWhileWriting(fds, maxLine, [&](int fd) {
    size_t off = 0;
    // A write may take fewer bytes than it was offered, so the offset advances by what was really
    // written. An error ends the loop, and the missing lines then fail the caller's checks.
    while (off < input.size()) {
      ssize_t put = ::write(fd, input.data() + off, std::min<size_t>(input.size() - off, 100000));
      if (put <= 0) break;
      off += static_cast<size_t>(put);
    }
  });
}

TEST(McpMessagesTest, LinesComeWholeAndOversizedOnesKeepOnlyTheirEdges) {
  // The 300000 letters put this line well above the limit of 100000, so it cannot be kept whole
  // and has to come back as a head and a tail.
  const std::string big = R"({"method":"tools/call","params":{"x":")" + std::string(300000, 'a') + R"("},"id":9})";
  const std::string input = "one\r\n\n   \ntwo\n" + big + "\nthree\nlast-without-newline";
  auto lines = readAll(input, 100000);
  // Seven lines go in and five come out: the empty one and the one with three spaces are skipped.
  // This is an ASSERT because the indexing below needs all five.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "one");
  EXPECT_EQ(lines[1].text, "two");
  EXPECT_TRUE(lines[2].oversized);
  // The count covers the whole line without its line break, although only the edges of the text
  // are kept.
  EXPECT_EQ(lines[2].bytes, big.size());
  EXPECT_EQ(lines[2].text, big.substr(0, mcp::LineReader::keptEdgeBytes));
  EXPECT_EQ(lines[2].tail, big.substr(big.size() - mcp::LineReader::keptEdgeBytes));
  // The line after the oversized one must start cleanly; leftover bytes of the long line would
  // show up here.
  EXPECT_EQ(lines[3].text, "three");
  EXPECT_FALSE(lines[3].oversized);
  EXPECT_EQ(lines[4].text, "last-without-newline");

  // At the limit a line is still whole.
  auto exact = readAll(std::string(1000, 'b') + "\n", 1000);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_FALSE(exact[0].oversized);
  // There is no newline here, so the end of input has to close the line and still report it as
  // oversized: 1001 bytes against a limit of 1000.
  auto overEnd = readAll(std::string(1001, 'b'), 1000);
  ASSERT_EQ(overEnd.size(), 1u);
  EXPECT_TRUE(overEnd[0].oversized);
  EXPECT_EQ(overEnd[0].bytes, 1001u);
}

// Reads `input` sent as packets of `piece` bytes over a socket that keeps
// packet boundaries, so each read of the reader gets exactly one piece.
std::vector<mcp::InputLine> readInPieces(const std::string& input, size_t maxLine, size_t piece) {
  int fds[2];
  // SOCK_SEQPACKET keeps each send as one packet. A plain pipe could merge small writes, and the
  // splits under test would then depend on timing.
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
  return readWhileWriting(fds, maxLine, [&](int fd) {
    // The piece size must not be 0, or the offset would stand still. The last piece is cut to what
    // is left: 12 bytes in pieces of 7 go out as 7 and 5.
    for (size_t off = 0; off < input.size(); off += piece) {
      const size_t len = std::min(piece, input.size() - off);
      // MSG_NOSIGNAL turns a closed peer into an error return, where the default would end the
      // whole test process with SIGPIPE.
      if (::send(fd, input.data() + off, len, MSG_NOSIGNAL) != static_cast<ssize_t>(len)) break;
    }
  });
}

TEST(McpMessagesTest, LinesReadTheSameWhateverPiecesTheyArriveIn) {
  // 25 bytes, 200 letters and 16 bytes make 241, far above the limit of 8 used below, yet short
  // enough that head and tail each hold the entire message.
  const std::string message = R"({"id":"x","params":{"a":")" + std::string(200, 'b') + R"("},"method":"m"})";
  struct Want {
    std::string text;
    size_t bytes;
    bool oversized;
    std::string tail;
  };
  struct Case {
    std::string name;
    std::string input;
    size_t maxLine;
    std::vector<Want> lines;
  } cases[] = {
      // An oversized line keeps its first bytes as its head even when the
      // limit was passed long before they had all arrived.
      {"head of a line split early", message + "\r\n \t\r\n", 8, {{message, message.size(), true, message}}},
      // The byte past the limit is the carriage return of a line that fits.
      {"limit plus CRLF", std::string(10, 'b') + "\r\nnext\n", 10,
       {{std::string(10, 'b'), 10, false, ""}, {"next", 4, false, ""}}},
      {"oversized last line ending in CR", std::string(20, 'c') + "\r", 10,
       {{std::string(20, 'c'), 20, true, std::string(20, 'c')}}},
      {"only one CR dropped", std::string(12, 'd') + "\r\r\n", 10,
       {{std::string(12, 'd') + "\r", 13, true, std::string(12, 'd') + "\r"}}},
  };
  for (const Case& c : cases) {
    // The whole input at once is the plain case. Pieces of 1 put a read boundary at every place,
    // between CR and LF too, and 3 and 7 move the boundaries to uneven places.
    for (size_t piece : {c.input.size(), size_t{1}, size_t{3}, size_t{7}}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
      const auto lines = readInPieces(c.input, c.maxLine, piece);
      ASSERT_EQ(lines.size(), c.lines.size());
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, c.lines[i].text);
        // The bytes leave out the line ending and at most one CR: twelve letters followed by two
        // CRs and a newline count as 13.
        EXPECT_EQ(lines[i].bytes, c.lines[i].bytes);
        EXPECT_EQ(lines[i].oversized, c.lines[i].oversized);
        EXPECT_EQ(lines[i].tail, c.lines[i].tail);
      }
    }
  }
}

TEST(McpMessagesTest, InterruptEndsABlockedRead) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  mcp::LineReader reader(fds[0], 1000);
  std::thread interrupter([&] {
    // The pause gives the main thread time to block in next() first. Should the interrupt win the
    // race, the result is the same, since the state lasts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reader.interrupt();
  });
  mcp::InputLine line;
  EXPECT_EQ(reader.next(line), mcp::LineReader::Status::interrupted);
  interrupter.join();
  // Lines that arrive afterwards are not read any more.
  ASSERT_EQ(::write(fds[1], "x\n", 2), 2);
  EXPECT_EQ(reader.next(line), mcp::LineReader::Status::interrupted);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(McpMessagesTest, AnOversizedMessageStillShowsItsIdAtEitherEnd) {
  // 2000 bytes keep the two edges of 500 taken below from overlapping, so whatever lies in the
  // middle is really lost to the inspection.
  const std::string filler(2000, 'x');
  struct Case {
    std::string name;
    std::string message;
    // An empty optional means no id was found, which is different from an id that is null.
    std::optional<Json> id;
    std::optional<std::string> method;
  } cases[] = {
      {"id last, as the TypeScript client writes",
       R"({"method":"tools/call","params":{"name":"run_utility","arguments":{"id":"inner","input":")" + filler +
           R"("}},"jsonrpc":"2.0","id":42})",
       Json(42), "tools/call"},
      {"id first", R"({"jsonrpc":"2.0","id":"req-7","method":"tools/call","params":{"x":")" + filler + R"("}})",
       Json("req-7"), "tools/call"},
      {"quotes and backslashes inside strings",
       R"({"method":"m","params":{"a":"\"}\\","b":[")" + filler + R"(\"",{"k":"]\\\""}]} , "id" : "q\"1" })",
       Json("q\"1"), "m"},
      {"a notification", R"({"jsonrpc":"2.0","method":"notifications/x","params":{"v":")" + filler + R"("}})",
       std::nullopt, "notifications/x"},
      {"no JSON at all", filler, std::nullopt, std::nullopt},
      {"a nested id only", R"({"params":{"id":5,"v":")" + filler + R"("}})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the edges are kept, as the reader keeps them.
    const mcp::OversizedMessage seen = mcp::inspectOversized(c.message.substr(0, 500),
                                                             c.message.substr(c.message.size() - 500));
    // Only an id at the top level counts. In the first row the head shows "id":"inner" within the
    // arguments, and the answer must still be the 42 from the tail.
    EXPECT_EQ(seen.id, c.id);
    EXPECT_EQ(seen.method, c.method);
  }
}

}  // namespace
