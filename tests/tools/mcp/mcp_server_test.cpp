// The MCP session in process: lines in, lines out, with a plug-in played by
// the test (its calls block until the test lets them answer), so that
// orderings such as a cancellation during a call can be shown exactly.
#include "mcp/mcp_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/mcp/played_plugin.h"

namespace {

using base::Json;
using mcptest::PlayedPlugin;
using namespace std::chrono_literals;

// Feeds lines straight into a server object and collects the lines it writes through a callback,
// with no process or pipe between them. A Session holds the server, a played plug-in and the
// collected output; tests send a line, wait for the plug-in to receive the call, let it answer and
// then take what was written. The callback and the test share the output under one mutex and a
// condition variable, so tests wait on counts of lines and not on sleeps. Most tests begin with
// the initialize handshake, because requests for tools are refused before it.
const std::vector<Json> tools = {
    Json::parse(R"({"name": "run_utility", "description": "d", "inputSchema": {"type": "object", "properties": {}}})"),
    Json::parse(R"({"name": "run_diagnostics", "description": "d", "inputSchema": {"type": "object", "properties": {}}})"),
};

// One server with its played plug-in and the lines it wrote.
class Session {
 public:
  // The callback captures this and stores each line twice: as text for exact comparison and parsed
  // for lookups by key. Parsing here also means that a line which is not valid JSON fails at once.
  Session() {
    mcp::ServerSettings settings;
    settings.version = "9.9.9";
    settings.maxLineBytes = 1000;
    server_ = std::make_unique<mcp::McpServer>(settings, tools, plugin_, [this](const std::string& line) {
      // Lines may be written from a thread other than the test's, for example when a call ends, so
      // both vectors are changed under the lock.
      std::lock_guard lock(mu_);
      written_.push_back(line);
      out_.push_back(Json::parse(line));
      changed_.notify_all();
    });
  }

  // Builds the reader's result by hand: text, empty tail, byte count, not oversized. The line
  // limit is therefore not applied on this path, and a test of an oversized line has to build that
  // form itself.
  void send(const std::string& line) { server_->handle(mcp::InputLine{line, "", line.size(), false}); }
  void request(int id, const std::string& method, const Json& params = Json::object()) {
    send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
  }
  // Uses id 0 and takes its answer away, so a test starts with empty output and can count its own
  // lines from zero. The notification gets no answer, hence the wait for one line only.
  void initialize() {
    request(0, "initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()}});
    send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    ASSERT_TRUE(waitOut(1));
    take();
  }
  // Waits until at least n lines are stored since the last take, and gives up with false after
  // five seconds. The predicate looks at the count first, so a line written before the wait began
  // is not missed.
  bool waitOut(size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 5s, [&] { return out_.size() >= n; });
  }
  // Hands over the lines and starts the count for waitOut again. The raw texts in written_ stay
  // and cover the whole session.
  std::vector<Json> take() {
    std::lock_guard lock(mu_);
    std::vector<Json> all = std::move(out_);
    out_.clear();
    return all;
  }
  // The one answer the last line produced.
  Json answer() {
    // EXPECT and not ASSERT, since fatal assertions work only in functions returning void. After a
    // timeout the caller gets a null value along with the recorded failure.
    EXPECT_TRUE(waitOut(1));
    auto all = take();
    // Exactly one line is demanded, so an unexpected extra answer written earlier fails here too.
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Json() : all.back();
  }

  PlayedPlugin plugin_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Json> out_;
  std::vector<std::string> written_;  // every line as written
  // Declared last so that it is destroyed first: the plug-in, the mutex and the vectors that the
  // callback uses must outlive the server.
  std::unique_ptr<mcp::McpServer> server_;
};

TEST(McpServerTest, InitializeNegotiatesTheProtocolVersion) {
  Session s;
  struct Case {
    Json asked;
    Json answered;
  } cases[] = {
      {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"},
      // A version we lack gets our newest; the client decides whether to go on.
      {"2099-01-01", "2025-06-18"}, {"2025-11-25", "2025-06-18"},
  };
  for (const Case& c : cases) {
    // A new session for each version, because a second initialize on the same one is refused, as
    // the end of this test shows.
    Session fresh;
    fresh.request(1, "initialize", {{"protocolVersion", c.asked}, {"capabilities", Json::object()}});
    const Json a = fresh.answer();
    EXPECT_EQ(a["result"]["protocolVersion"], c.answered) << c.asked;
    EXPECT_EQ(a["result"]["capabilities"], Json::parse(R"({"tools": {"listChanged": false}, "logging": {}})"));
    EXPECT_EQ(a["result"]["serverInfo"]["name"], "developer-tools-mcp");
    EXPECT_EQ(a["result"]["serverInfo"]["version"], "9.9.9");
  }
  // Without a protocol version the request fails and leaves the session uninitialized, so the
  // proper handshake on the next lines can still succeed.
  s.request(1, "initialize", Json::object());
  EXPECT_EQ(s.answer()["error"]["code"], mcp::rpcerrors::invalidParams);
  s.initialize();
  // This one is well formed; it is refused only because the handshake has already been done.
  s.request(2, "initialize", {{"protocolVersion", "2025-06-18"}});
  EXPECT_EQ(s.answer()["error"]["code"], mcp::rpcerrors::invalidRequest);
}

TEST(McpServerTest, OnlyPingIsServedBeforeInitialize) {
  Session s;
  s.request(1, "tools/list");
  Json a = s.answer();
  EXPECT_EQ(a["id"], 1);
  EXPECT_EQ(a["error"]["code"], mcp::rpcerrors::serverNotInitialized);
  s.request(2, "tools/call", {{"name", "run_utility"}});
  EXPECT_EQ(s.answer()["error"]["code"], mcp::rpcerrors::serverNotInitialized);
  s.request(3, "ping");
  EXPECT_EQ(s.answer(), Json::parse(R"({"jsonrpc": "2.0", "id": 3, "result": {}})"));
  // The early tools/call must be stopped by the server itself and not reach the plug-in.
  EXPECT_TRUE(s.plugin_.calls().empty());
}

TEST(McpServerTest, BadRequestsGetTheirProtocolErrorAndServingGoesOn) {
  Session s;
  s.initialize();
  struct Case {
    std::string line;
    Json id;
    int code;
  } cases[] = {
      {"{not json", nullptr, mcp::rpcerrors::parseError},
      {R"({"jsonrpc":"2.0","id":11,"method":"resources/list"})", 11, mcp::rpcerrors::methodNotFound},
      {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"no_such_tool"}})", 12,
       mcp::rpcerrors::invalidParams},
      {R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"run_utility","arguments":[1]}})", 13,
       mcp::rpcerrors::invalidParams},
      {R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"arguments":{}}})", 14,
       mcp::rpcerrors::invalidParams},
      {R"({"jsonrpc":"2.0","id":15,"method":"tools/list","params":{"cursor":"next"}})", 15,
       mcp::rpcerrors::invalidParams},
      {R"({"jsonrpc":"2.0","id":16,"method":"logging/setLevel","params":{"level":"loud"}})", 16,
       mcp::rpcerrors::invalidParams},
      // Too long to keep, but its id at the end is still found.
      {R"({"method":"tools/call","params":{"x":")" + std::string(2000, 'x') + R"("},"jsonrpc":"2.0","id":17})", 17,
       mcp::rpcerrors::invalidRequest},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters, because one of the lines is longer than 2000.
    SCOPED_TRACE(c.line.substr(0, 80));
    // 1000 is the limit given to the session. Above it the line is passed as the reader would
    // deliver it: 100 bytes from each end, the full size and the oversized flag. The id 17 lies
    // within the last 100 bytes.
    if (c.line.size() > 1000) {
      s.server_->handle(mcp::InputLine{c.line.substr(0, 100), c.line.substr(c.line.size() - 100), c.line.size(), true});
    } else {
      s.send(c.line);
    }
    // Taking the answer in each round ties it to its own line, and getting one every time shows
    // that the error before it did not end the session.
    const Json a = s.answer();
    EXPECT_EQ(a["id"], c.id);
    EXPECT_EQ(a["error"]["code"], c.code);
  }
  // Unknown notifications and stray responses get no answer.
  s.send(R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{}})");
  s.send(R"({"jsonrpc":"2.0","id":99,"result":{}})");
  s.request(20, "tools/list");
  // Two lines that deserve no answer went in just before. An answer to either would spoil the
  // single line expected here or its id.
  const Json listed = s.answer();
  EXPECT_EQ(listed["id"], 20);
  EXPECT_EQ(listed["result"]["tools"], Json(tools));
  // None of the bad calls, such as the unknown tool or the arguments given as an array, got as far
  // as the plug-in.
  EXPECT_TRUE(s.plugin_.calls().empty());
}

TEST(McpServerTest, ACallGoesToThePluginAndItsResultComesBack) {
  Session s;
  s.initialize();
  s.request(5, "tools/call", {{"name", "run_utility"}, {"arguments", {{"domain", "hash"}}}});
  // Waits until the plug-in holds the call. It stays unanswered until the test lets it go, so the
  // requests with the same id below are sure to meet a running call.
  ASSERT_TRUE(s.plugin_.waitCalls(1));
  // A second request with the same id while the first runs is refused,
  // whatever its method.
  s.request(5, "tools/call", {{"name", "run_utility"}});
  EXPECT_EQ(s.answer()["error"]["code"], mcp::rpcerrors::invalidRequest);
  s.request(5, "ping");
  const Json ping = s.answer();
  EXPECT_EQ(ping["error"]["code"], mcp::rpcerrors::invalidRequest);
  EXPECT_EQ(ping["error"]["message"], "Invalid Request: request id 5 is already in use");
  // The plug-in's reply has two parts, a result and an error. Here the error is empty, and the
  // result is translated: output becomes the text content, data becomes structuredContent, and
  // success true becomes isError false.
  s.plugin_.answer({Json{{"success", true}, {"output", "done"}, {"data", {{"k", 1}}}}, {}});
  const Json a = s.answer();
  EXPECT_EQ(a["id"], 5);
  EXPECT_EQ(a["result"], Json::parse(R"({"content": [{"type": "text", "text": "done"}], "structuredContent": {"k": 1},
                                         "isError": false})"));
  EXPECT_EQ(s.plugin_.calls().at(0), (std::pair<std::string, Json>{"run_utility", {{"domain", "hash"}}}));
  // Without arguments the plug-in gets an empty object.
  s.request(6, "tools/call", {{"name", "run_utility"}});
  ASSERT_TRUE(s.plugin_.waitCalls(2));
  // With the error filled in, the client gets a JSON-RPC error carrying the plug-in's message
  // unchanged, and not a result marked isError.
  s.plugin_.answer({Json(), base::Error::make("INTERNAL: boom")});
  const Json failed = s.answer();
  EXPECT_EQ(failed["error"]["code"], mcp::rpcerrors::internalError);
  EXPECT_EQ(failed["error"]["message"], "INTERNAL: boom");
  EXPECT_EQ(s.plugin_.calls().at(1).second, Json::object());
}

// Batches exist in one revision only: there each request of a batch is
// served as if it came alone, and the answers go out as one array once the
// last of them (a tool call's included) is answered.
TEST(McpServerTest, BatchesAreServedUnderTheRevisionThatHasThem) {
  // Five elements, four of which are owed an answer: the ping, the list, the stray "x" and the
  // tool call. The notification is owed none.
  const std::string batch = R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"tools/list"},)"
                            R"({"jsonrpc":"2.0","method":"notifications/initialized"},"x",)"
                            R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"run_utility"}}])";
  {
    Session later;
    later.initialize();  // 2025-06-18 dropped batches again
    later.send(batch);
    // The refusal is one plain error object with a null id, not an array with an error for each
    // element.
    const Json refused = later.answer();
    EXPECT_EQ(refused["error"]["code"], mcp::rpcerrors::invalidRequest);
    EXPECT_TRUE(refused["id"].is_null());
    EXPECT_TRUE(later.plugin_.calls().empty());
  }

  Session s;
  // The handshake picks the revision with batches. The helper cannot be used here, as it asks for
  // a later one.
  s.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  ASSERT_EQ(s.answer()["result"]["protocolVersion"], "2025-03-26");
  s.send(batch);
  // The call must have reached the plug-in before the output is checked, otherwise the silence
  // below could just mean that the batch had not been worked on yet.
  ASSERT_TRUE(s.plugin_.waitCalls(1));
  EXPECT_TRUE(s.take().empty());  // nothing until the call is answered
  s.plugin_.answer({Json{{"success", true}, {"output", "done"}}, {}});
  const Json answers = s.answer();
  ASSERT_TRUE(answers.is_array()) << answers;
  ASSERT_EQ(answers.size(), 4u) << answers;
  std::map<std::string, Json> byId;
  // Indexed by the id's JSON text, so the order of answers in the array does not matter and the
  // null id gets the key "null".
  for (const Json& a : answers) byId[a["id"].dump()] = a;
  EXPECT_EQ(byId["1"]["result"], Json::object());
  EXPECT_EQ(byId["2"]["result"]["tools"].size(), tools.size());
  EXPECT_EQ(byId["null"]["error"]["code"], mcp::rpcerrors::invalidRequest);
  EXPECT_EQ(byId["3"]["result"]["content"][0]["text"], "done");

  // Only notifications: no answer at all. An empty batch: one error.
  s.send(R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])");
  s.send("[]");
  // Only one line is expected after both batches, so this also proves that the batch holding just
  // a notification wrote nothing.
  const Json empty = s.answer();
  EXPECT_EQ(empty["error"]["code"], mcp::rpcerrors::invalidRequest);
  EXPECT_TRUE(empty["id"].is_null());

  // A call of a batch cancelled by the client owes nothing: the batch goes
  // out with the rest.
  s.send(R"([{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"run_utility"}},)"
         R"({"jsonrpc":"2.0","id":5,"method":"ping"}])");
  // The count runs over the whole session: the call with id 3 was the first and the one with id 4
  // is the second.
  ASSERT_TRUE(s.plugin_.waitCalls(2));
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":4}})");
  ASSERT_TRUE(s.plugin_.waitCancelled(1));
  const Json rest = s.answer();
  // One answer is left, and it still goes out inside an array, because the request was a batch.
  ASSERT_TRUE(rest.is_array()) << rest;
  ASSERT_EQ(rest.size(), 1u) << rest;
  EXPECT_EQ(rest[0]["id"], 5);
}

TEST(McpServerTest, ACancelledCallIsStoppedAndNeverAnswered) {
  Session s;
  s.initialize();
  s.request(7, "tools/call", {{"name", "run_utility"}});
  ASSERT_TRUE(s.plugin_.waitCalls(1));
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7,"reason":"user"}})");
  // Waits until the cancellation has reached the plug-in, so what follows tests a call already
  // stopped and not one about to be.
  ASSERT_TRUE(s.plugin_.waitCancelled(1));
  // A cancellation for nothing known changes nothing.
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"7"}})");
  // The ping works as a marker: its answer must be the only line, which shows that the session
  // still serves and that neither cancellation wrote anything.
  s.request(8, "ping");
  const Json a = s.answer();
  EXPECT_EQ(a["id"], 8);  // and nothing for 7
  // Shutdown answers the calls still open, as the next test shows. A cancelled call must no longer
  // be among them, so the output stays empty.
  s.server_->finishCalls("test over");
  EXPECT_TRUE(s.take().empty());
}

TEST(McpServerTest, CallsInFlightAtShutdownAreAnsweredWithTheReason) {
  Session s;
  s.initialize();
  s.request(9, "tools/call", {{"name", "run_utility"}});
  ASSERT_TRUE(s.plugin_.waitCalls(1));
  // The plug-in has not been allowed to answer, so the line that follows can come only from the
  // shutdown. The given text is put after "cancelled: ".
  s.server_->finishCalls("the client closed its input");
  const Json a = s.answer();
  EXPECT_EQ(a["id"], 9);
  EXPECT_EQ(a["error"]["message"], "cancelled: the client closed its input");
}

// Builds one state of a job as the plug-in reports it. job("running", 1, 2) has the phase
// "running" and no completion time; job("succeeded", 2, 2) has the phase "complete" and a
// completed_at. The status is turned into a string first, since == on two char pointers would
// compare addresses.
Json job(const char* status, int progress, int total) {
  const bool done = std::string(status) == "succeeded";
  Json s = {{"job_id", "job-1"}, {"kind", "diagnostics"}, {"status", status}, {"phase", done ? "complete" : status},
            {"progress", progress}, {"total", total}, {"message", "checking"}};
  if (done) s["completed_at"] = "2026-01-01T00:00:00Z";
  return s;
}

TEST(McpServerTest, AJobStartedWithAProgressTokenIsFollowedUntilItEnds) {
  Session s;
  s.initialize();
  // Set before the call is answered, because the server begins to ask for the job's state once the
  // answer names a job.
  s.plugin_.jobSnapshots = {job("running", 0, 2), job("running", 1, 2), job("succeeded", 2, 2)};
  s.request(10, "tools/call", {{"name", "run_diagnostics"}, {"arguments", {{"background", true}}},
                             {"_meta", {{"progressToken", "p-10"}}}});
  ASSERT_TRUE(s.plugin_.waitCalls(1));
  // The reply describes a job that is only queued. Because the request carried a token, this reply
  // is not passed on as the answer; it starts the following of job-1.
  s.plugin_.answer({Json{{"success", true}, {"data", job("queued", 0, 0)}}, {}});
  // Three progress notifications and the final answer. The queued state and the first snapshot
  // both stand at 0, yet 0 is reported once, so four states give 0, 1 and 2.
  ASSERT_TRUE(s.waitOut(4));
  const std::vector<Json> out = s.take();
  ASSERT_EQ(out.size(), 4u);
  std::vector<Json> progress;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i]["method"], "notifications/progress");
    EXPECT_EQ(out[i]["params"]["progressToken"], "p-10");
    progress.push_back(out[i]["params"]["progress"]);
  }
  EXPECT_EQ(progress, (std::vector<Json>{0, 1, 2}));
  EXPECT_EQ(out[2]["params"]["total"], 2);
  // The answer comes last and is the job's final state.
  EXPECT_EQ(out[3]["id"], 10);
  // The answer carries the last snapshot, with its completion time, and not the queued state that
  // the plug-in first returned.
  EXPECT_EQ(out[3]["result"]["structuredContent"], job("succeeded", 2, 2));
  EXPECT_EQ(out[3]["result"]["isError"], false);

  // Without a token the call answers at once with the running job.
  s.request(11, "tools/call", {{"name", "run_diagnostics"}, {"arguments", {{"background", true}}}});
  ASSERT_TRUE(s.plugin_.waitCalls(2));
  s.plugin_.answer({Json{{"success", true}, {"data", job("queued", 0, 0)}}, {}});
  // The status is the queued one from the plug-in's own reply: nothing is awaited, and no progress
  // line comes with it, since answer() accepts a single line.
  EXPECT_EQ(s.answer()["result"]["structuredContent"]["status"], "queued");
}

// Ids and progress tokens beyond what a double holds are distinct and come
// back digit for digit: a client with 64-bit ids can match every answer.
TEST(McpServerTest, IdsAndProgressTokensGoBackExactlyAsTheyCame) {
  Session s;
  s.initialize();
  const std::string big = "9007199254740993";      // 2^53 + 1
  const std::string bigNeighbour = "9007199254740992";
  // Returns the raw text, as digits and key order are what is being compared. The lock is needed
  // because the server may write from another thread.
  auto lastWritten = [&s] {
    std::lock_guard lock(s.mu_);
    return s.written_.back();
  };
  // The ids are 2^53 + 1, the largest unsigned 64-bit value, a number of 23 digits that fits no
  // 64-bit type, a fraction without an exact binary form, and a plain negative number.
  for (const std::string& id : {big, std::string("18446744073709551615"), std::string("12345678901234567890123"),
                               std::string("0.1"), std::string("-7")}) {
    s.send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
    // Called for its waiting: it returns once the answer has been written, so the last raw line is
    // the one for this id.
    s.answer();
    EXPECT_EQ(lastWritten(), R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})");
  }

  // Two calls whose ids differ only beyond a double's precision are two calls.
  s.send(R"({"jsonrpc":"2.0","id":)" + big +
         R"(,"method":"tools/call","params":{"name":"run_diagnostics","_meta":{"progressToken":)" + big + "}}}");
  s.send(R"({"jsonrpc":"2.0","id":)" + bigNeighbour + R"(,"method":"tools/call","params":{"name":"run_utility"}})");
  // Both calls reach the plug-in. Had the ids been rounded to the same number, the second would
  // have been refused as already in use.
  ASSERT_TRUE(s.plugin_.waitCalls(2));
  EXPECT_TRUE(s.take().empty());  // neither refused as a duplicate

  // The cancellation names the second call exactly; the first runs on.
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + bigNeighbour + "}}");
  ASSERT_TRUE(s.plugin_.waitCancelled(1));
  // Put in place before the reply that starts the following, so that the first question about the
  // job already finds its finished state.
  s.plugin_.jobSnapshots = {job("succeeded", 1, 1)};
  // The second call is cancelled, so this reply serves the first. It stands at 0 of 1 and the
  // snapshot at 1 of 1, which makes two progress steps.
  s.plugin_.answer({Json{{"success", true}, {"data", job("running", 0, 1)}}, {}});
  ASSERT_TRUE(s.waitOut(3));  // two progress notifications, then the answer
  // The lock is held to the end of the test. The mutex is not recursive, so take(), answer() or
  // waitOut() must not be called below this line. It is released before the session is destroyed,
  // since it was declared after it.
  std::lock_guard lock(s.mu_);
  // The raw lines cover the whole session, pings included, so only the last three belong to this
  // call.
  const std::vector<std::string> lines(s.written_.end() - 3, s.written_.end());
  for (size_t i = 0; i < 2; ++i) {
    // The comma in the search ends the number, so a longer number that merely starts with these
    // digits would not match.
    EXPECT_NE(lines[i].find(R"("progressToken":)" + big + ","), std::string::npos) << lines[i];
  }
  // rfind with position 0 looks only at the start of the line, so a result of 0 means that the
  // line begins with this id.
  EXPECT_EQ(lines[2].rfind(R"({"id":)" + big + ",", 0), 0u) << lines[2];
}

TEST(McpServerTest, CancellingAFollowedJobCancelsTheJobAndSilencesItsToken) {
  Session s;
  s.initialize();
  s.plugin_.jobSnapshots = {job("running", 0, 2)};  // then it never ends
  // The token and the request id are both 12. The cancellation below names the request, and the
  // job has to be found from that.
  s.request(12, "tools/call", {{"name", "run_diagnostics"}, {"_meta", {{"progressToken", 12}}}});
  ASSERT_TRUE(s.plugin_.waitCalls(1));
  s.plugin_.answer({Json{{"success", true}, {"data", job("running", 0, 2)}}, {}});
  // One progress line proves that the job is being followed, so the cancellation meets the
  // following and not the call that started it.
  ASSERT_TRUE(s.waitOut(1));
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":12}})");
  s.server_->finishCalls("test over");
  // The job is listed exactly once: the client's cancellation stops it, and the shutdown right
  // after does not cancel it a second time.
  EXPECT_EQ(s.plugin_.cancelledJobs(), std::vector<std::string>{"job-1"});
  // Progress lines written before the cancellation may still be here, and they carry no id. A line
  // with an id would be an answer to the cancelled request.
  for (const Json& line : s.take()) EXPECT_FALSE(line.contains("id")) << line;
}

TEST(McpServerTest, PerceptionsAreLogMessagesAtTheClientsLevel) {
  Session s;
  // One error in the summary is what makes this message a warning. The message below has 0 errors
  // and no diagnostics, and goes out as info.
  const Json errors = Json::parse(
      R"({"message": {"text": "t", "raw_data": {"summary": {"errors": 1, "warnings": 0}, "diagnostics": [{"path": "a.go"}]}}})");
  const Json clean = Json::parse(R"({"message": {"text": "ok", "raw_data": {"summary": {"errors": 0}}}})");
  s.server_->notifyPerception(errors);  // before initialize: dropped
  s.initialize();
  s.server_->notifyPerception(errors);
  s.server_->notifyPerception(clean);
  // Both messages pass, so without a level set by the client info is let through.
  ASSERT_TRUE(s.waitOut(2));
  auto sent = s.take();
  ASSERT_EQ(sent.size(), 2u);
  // The text and summary are taken over as they are, while the diagnostics from raw_data reach the
  // client under the name findings.
  EXPECT_EQ(sent[0], Json::parse(R"({"jsonrpc": "2.0", "method": "notifications/message",
      "params": {"level": "warning", "logger": "developer-tools",
                 "data": {"text": "t", "findings": [{"path": "a.go"}], "summary": {"errors": 1, "warnings": 0}}}})"));
  EXPECT_EQ(sent[1]["params"]["level"], "info");

  s.request(30, "logging/setLevel", {{"level", "warning"}});
  EXPECT_EQ(s.answer()["result"], Json::object());
  // Sent before the one that passes, so if it were let through it would be written first and break
  // the count of one below.
  s.server_->notifyPerception(clean);  // below the level
  s.server_->notifyPerception(errors);
  ASSERT_TRUE(s.waitOut(1));
  sent = s.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["params"]["level"], "warning");
}

}  // namespace
