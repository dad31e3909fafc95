// Bus connection over a socket pair, with the test playing the peer through
// its own frame codec.
#include "pluginbus/conn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"

namespace pluginbus {
namespace {

using namespace std::chrono_literals;

// A connection under test plus the peer's end of the stream.
class ConnTest : public ::testing::Test {
 protected:
  // The connection under test gets one end of the socket pair and the test keeps the other. No
  // read loop starts here, so a test can set an observer first, or read step by step with ReadOne
  // instead.
  void SetUp() override {
    auto pair = socketPairStreams();
    ASSERT_TRUE(pair.ok());
    peerStream_ = std::move(pair->second);
    peerReader_ = std::make_unique<FrameReader>(*peerStream_);
    peerWriter_ = std::make_unique<FrameWriter>(*peerStream_);
    // The handler runs on whichever thread reads the connection, hence the lock around a list the
    // test thread looks at too.
    conn_ = std::make_unique<Conn>("test", std::shared_ptr<ByteStream>(std::move(pair->first)), [this](Envelope env) {
      std::lock_guard lock(mu_);
      incoming_.push_back(std::move(env));
    });
  }

  // Close has to come before the join: the loop thread may still be blocked reading, and only the
  // end of the stream lets it return. Tests that joined the loop themselves, or never started it,
  // leave nothing to join.
  void TearDown() override {
    conn_->Close().ignore();
    if (loop_.joinable()) loop_.join();
  }

  // At most one start per test: assigning over a std::thread that is still joinable terminates the
  // process.
  void startLoop() {
    loop_ = std::thread([this] { conn_->ReadLoop(base::background()); });
  }

  // Blocks until the connection writes a frame, so it cannot show that nothing was sent. Tests for
  // that make another call and check that its request is the next frame. On a read error the test
  // is marked failed and an empty envelope comes back, so callers need no check of their own.
  Envelope peerRead() {
    auto env = peerReader_->ReadEnvelope();
    EXPECT_TRUE(env.ok()) << env.error().text();
    return env.ok() ? *env : Envelope{};
  }

  void peerSend(Envelope env) {
    // A version set by the test is kept; only an empty one is filled in. A write error converts to
    // true, so ASSERT_FALSE means the write went through.
    if (env.JSONRPC.empty()) env.JSONRPC = "2.0";
    ASSERT_FALSE(peerWriter_->WriteEnvelope(env));
  }

  // Sends a request and returns its envelope as the peer received it.
  std::future<base::WithError<std::optional<Envelope>>> asyncCall(std::string method, std::chrono::nanoseconds timeout,
                                                                  StreamHandler onStream = nullptr,
                                                                  base::ContextPtr ctx = base::background()) {
    // launch::async gives the call a thread of its own, which leaves the test thread free to play
    // the peer; a deferred call would not start before get(). Everything is captured by value
    // because the call outlives this function. Tests pass 0ns when an answer, a cancellation or a
    // closed stream is to end the call rather than a deadline.
    return std::async(std::launch::async, [this, method, timeout, onStream, ctx] {
      return conn_->CallStream(ctx, method, base::Json::object({{"k", "v"}}), timeout, onStream);
    });
  }

  // Hands out a copy taken under the lock, so the caller can inspect it while the reading thread
  // goes on appending.
  std::vector<Envelope> incoming() {
    std::lock_guard lock(mu_);
    return incoming_;
  }

  // Waits until the incoming handler has seen `n` envelopes (bounded).
  bool waitIncoming(size_t n) {
    // 2000 rounds of at least 1 ms give the reader two seconds or more. The test is for `n` or
    // more, so callers that need an exact number check the size again afterwards.
    for (int i = 0; i < 2000; i++) {
      if (incoming().size() >= n) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // Declared before the reader and writer built on it, so it is destroyed after them.
  std::unique_ptr<FdStream> peerStream_;
  std::unique_ptr<FrameReader> peerReader_;
  std::unique_ptr<FrameWriter> peerWriter_;
  std::unique_ptr<Conn> conn_;
  std::thread loop_;
  // Guards incoming_. Both are destroyed before conn_, whose handler uses them, so the reading
  // thread must have ended by then; TearDown sees to that.
  std::mutex mu_;
  std::vector<Envelope> incoming_;
};

// Sets just the kind and the id, since an answer is matched to its call by the id alone. peerSend
// adds the version.
Envelope answer(std::string_view kind, const std::string& id) {
  Envelope env;
  env.Kind = std::string(kind);
  env.ID = id;
  return env;
}

TEST_F(ConnTest, CallMatchesItsResponseAndStampsMeta) {
  startLoop();
  // Id and capabilities are set before the call because the request is stamped with what the
  // connection holds when it is sent.
  conn_->SetPluginID("developer-tools");
  conn_->SetCapsGranted({"tool.register"});
  auto call = asyncCall("tool.register", 0ns);
  Envelope req = peerRead();
  EXPECT_EQ(req.JSONRPC, "2.0");
  EXPECT_EQ(req.Kind, "REQUEST");
  EXPECT_EQ(req.Method, "tool.register");
  EXPECT_EQ(req.ID.size(), 36u);
  EXPECT_EQ(req.Meta.PluginID, "developer-tools");
  EXPECT_EQ(req.Meta.Caps, std::vector<std::string>{"tool.register"});
  EXPECT_EQ((*req.Params)["k"], "v");

  // A stray answer first: dropped, and not handed to the incoming handler.
  peerSend(answer("RESPONSE", "no-such-call"));
  // The answer has to carry the id read from the request, which the connection made up itself.
  Envelope resp = answer("RESPONSE", req.ID);
  resp.Result = base::Json::object({{"ok", true}});
  peerSend(resp);
  auto got = call.get();
  EXPECT_FALSE(got.error) << got.error.text();
  ASSERT_TRUE(got.value);
  EXPECT_EQ((*got.value->Result)["ok"], true);
  // Frames are read in order, so once the call has its answer the stray one before it has been
  // dealt with too. Neither may show up here.
  EXPECT_TRUE(incoming().empty());
}

TEST_F(ConnTest, RequestsWithoutPluginIDOrCapsCarryEmptyMeta) {
  startLoop();
  auto call = asyncCall("x.y", 0ns);
  Envelope req = peerRead();
  // Comparing with a default Meta covers all its fields at once, not just the two named in the
  // test.
  EXPECT_EQ(req.Meta, Meta{});
  peerSend(answer("RESPONSE", req.ID));
  EXPECT_FALSE(call.get().error);
}

// An ERROR answer ends the call and hands over its envelope in both cases. Only a payload turns
// into an error, with the text built as code, colon and message: INTERNAL and boom give "INTERNAL:
// boom".
TEST_F(ConnTest, ErrorAnswersWithAndWithoutPayload) {
  startLoop();
  auto withPayload = asyncCall("a", 0ns);
  Envelope req = peerRead();
  Envelope err = answer("ERROR", req.ID);
  err.Error = EnvelopeErrorPayload{"INTERNAL", "boom", false, std::nullopt};
  peerSend(err);
  auto got = withPayload.get();
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error.text(), "INTERNAL: boom");
  ASSERT_TRUE(got.value);
  EXPECT_EQ(got.value->Error->Message, "boom");

  auto withoutPayload = asyncCall("b", 0ns);
  req = peerRead();
  peerSend(answer("ERROR", req.ID));
  auto plain = withoutPayload.get();
  // Without a payload the error stays empty, so a caller can tell this answer from a success only
  // by the envelope's Kind.
  EXPECT_FALSE(plain.error);
  ASSERT_TRUE(plain.value);
  EXPECT_EQ(plain.value->Kind, "ERROR");
}

TEST_F(ConnTest, TimeoutSendsExactlyOneCancelAndDropsLateAnswer) {
  startLoop();
  auto call = asyncCall("slow", 30ms);
  Envelope req = peerRead();
  // The peer has the request but stays silent, so the 30 ms deadline is what ends the call. The
  // missing value sets this apart from an ERROR answer, which returns its envelope.
  auto got = call.get();
  EXPECT_EQ(got.error.text(), "context deadline exceeded");
  EXPECT_FALSE(got.value);
  Envelope cancel = peerRead();
  EXPECT_EQ(cancel.Kind, "CANCEL");
  // The CANCEL names the request in both ID and ReplyTo.
  EXPECT_EQ(cancel.ID, req.ID);
  EXPECT_EQ(cancel.ReplyTo, req.ID);
  EXPECT_EQ(cancel.JSONRPC, "2.0");

  // The late answer goes nowhere; the next frame the peer reads is the next
  // call's request, so no second CANCEL was written.
  peerSend(answer("RESPONSE", req.ID));
  auto next = asyncCall("next", 0ns);
  Envelope nextReq = peerRead();
  EXPECT_EQ(nextReq.Method, "next");
  peerSend(answer("RESPONSE", nextReq.ID));
  EXPECT_FALSE(next.get().error);
  EXPECT_TRUE(incoming().empty());
}

TEST_F(ConnTest, CallerCancellationSendsCancel) {
  startLoop();
  auto [ctx, cancel] = base::withCancel(base::background());
  auto call = asyncCall("wait", 0ns, nullptr, ctx);
  Envelope req = peerRead();
  // Cancelled only after the peer has read the request, so the call is certainly in flight and
  // there is something for the CANCEL to refer to.
  cancel();
  auto got = call.get();
  EXPECT_EQ(got.error.text(), "context canceled");
  EXPECT_EQ(peerRead().Kind, "CANCEL");
}

TEST_F(ConnTest, StreamEndFailsWaitingCallsAndLaterCallsAtOnce) {
  startLoop();
  auto first = asyncCall("a", 0ns);
  auto second = asyncCall("b", 0ns);
  // Reading both requests proves that both calls are waiting before the stream ends. Their order
  // depends on the two calling threads, so the contents are not checked.
  peerRead();
  peerRead();
  peerStream_->close().ignore();
  EXPECT_EQ(first.get().error.text(), "pluginbus: connection closed");
  EXPECT_TRUE(second.get().error.is(base::ErrorKind::connectionClosed));
  // After the join the connection has finished with its stream, so the next call meets a closed
  // connection instead of failing as a pending one.
  loop_.join();
  // Made on the test thread with no deadline: if it did not fail at once, the test would hang
  // here.
  auto late = conn_->Call(base::background(), "c", base::Json::object(), 0ns);
  EXPECT_EQ(late.error.text(), "pluginbus: connection closed");
}

TEST_F(ConnTest, StreamedEventsReachTheirCallOnly) {
  startLoop();
  std::promise<Envelope> partial;
  auto call = asyncCall("stream", 0ns, [&](const Envelope& env) { partial.set_value(env); });
  Envelope req = peerRead();

  // The orphan goes out first. Were events given to the wrong call, it would fill the promise
  // before the real chunk could.
  Envelope orphan;
  orphan.Kind = "EVENT";
  orphan.ReplyTo = "nobody";
  orphan.Method = "progress";
  peerSend(orphan);
  Envelope part;
  part.Kind = "EVENT";
  part.ReplyTo = req.ID;
  part.Params = base::Json::object({{"chunk", 1}});
  peerSend(part);
  // Waiting for the chunk before answering keeps the call open while its event is delivered. The
  // chunk is sent as the integer 1 and compared as 1.0 because decoded numbers are floating point.
  EXPECT_EQ((*partial.get_future().get().Params)["chunk"], 1.0);
  peerSend(answer("RESPONSE", req.ID));
  EXPECT_FALSE(call.get().error);
  ASSERT_TRUE(waitIncoming(1));
  // One entry means the orphan arrived and the chunk, already taken by its call, did not arrive a
  // second time.
  ASSERT_EQ(incoming().size(), 1u);
  EXPECT_EQ(incoming()[0].ReplyTo, "nobody");
}

TEST_F(ConnTest, PeerCancelRunsHandlerOnceAndStillReachesIncoming) {
  startLoop();
  std::atomic<int> cancels{0};
  conn_->SetCancelHandler("req-1", [&] { cancels++; });
  // Adds 100 so that a run of this handler cannot be mistaken for one of the other. The expected
  // total of 1 rules out both a second run for req-1, which would give 2, and any run for the
  // empty id.
  conn_->SetCancelHandler("", [&] { cancels += 100; });
  Envelope cancel;
  cancel.Kind = "CANCEL";
  cancel.ID = "req-1";
  cancel.ReplyTo = "req-1";
  // The first CANCEL uses up the handler and the second finds none, yet both envelopes are passed
  // on to the incoming handler.
  peerSend(cancel);
  peerSend(cancel);
  ASSERT_TRUE(waitIncoming(2));
  EXPECT_EQ(cancels.load(), 1);
  EXPECT_EQ(incoming().size(), 2u);
}

TEST_F(ConnTest, OnlyKnownKindsReachIncoming) {
  startLoop();
  // The three kinds to be dropped come first, among them "request", which shows that kinds are
  // compared with regard to case.
  for (std::string kind : {"", "BOGUS", "request", "REQUEST", "EVENT", "ACK"}) {
    Envelope env;
    env.Kind = kind;
    env.ID = "id-" + kind;
    peerSend(env);
  }
  ASSERT_TRUE(waitIncoming(3));
  // waitIncoming returns as soon as three have arrived; the pause gives an unwanted fourth time to
  // show up before the copy is taken.
  std::this_thread::sleep_for(20ms);
  auto got = incoming();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Kind, "REQUEST");
  EXPECT_EQ(got[1].Kind, "EVENT");
  EXPECT_EQ(got[2].Kind, "ACK");
}

TEST_F(ConnTest, ObserverSeesBothDirections) {
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> seen;
  // Set before the loop starts so that no envelope goes by unobserved. Requests are sent and
  // answers read on different threads, so the list needs its own lock.
  conn_->SetEnvelopeObserver([&](EnvelopeDirection dir, const Envelope& env) {
    std::lock_guard lock(mu);
    seen.emplace_back(std::string(dir), env.Kind);
  });
  startLoop();
  auto call = asyncCall("x", 0ns);
  Envelope req = peerRead();
  peerSend(answer("RESPONSE", req.ID));
  EXPECT_FALSE(call.get().error);
  // "out" is reported after the write, so the answer may be observed first.
  std::lock_guard lock(mu);
  // Sorting makes the check independent of arrival order: "in" sorts before "out", which puts the
  // response at index 0.
  std::sort(seen.begin(), seen.end());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"in", "RESPONSE"}));
  EXPECT_EQ(seen[1], (std::pair<std::string, std::string>{"out", "REQUEST"}));
}

TEST_F(ConnTest, ReadErrorsAreLoggedButPlainEndIsNot) {
  std::mutex mu;
  std::vector<std::string> lines;
  // Level and sink belong to the whole process, so both are put back below, or later tests would
  // log into a list that is gone.
  base::setLogLevel(base::LogLevel::debug);
  auto previous = base::setLogSink([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  startLoop();
  // Four zero bytes make a complete length header announcing a body of 0 bytes, which the frame
  // reader rejects without waiting for more.
  const char bad[4] = {0, 0, 0, 0};
  ASSERT_FALSE(peerStream_->write(bad, 4));
  // The bad frame ends the loop by itself. Joining before the sink is restored makes sure its log
  // line has been captured.
  loop_.join();
  base::setLogSink(previous);
  base::setLogLevel(base::LogLevel::info);
  std::lock_guard lock(mu);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("msg=conn.read_error"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("component=pluginbus.conn conn=test"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("err=\"invalid frame length 0\""), std::string::npos) << lines[0];
}

TEST_F(ConnTest, HelloInformation) {
  EXPECT_FALSE(conn_->GetHelloInfo());
  EXPECT_TRUE(conn_->CapsGranted().empty());
  // Nobody has provided hello information yet, so the wait can end only with the context, here
  // after 10 ms.
  auto timed = base::withTimeout(base::background(), 10ms);
  EXPECT_EQ(conn_->WaitHello(timed.ctx).text(), "context deadline exceeded");

  // The delay lets the wait below begin first in the usual case. The result does not depend on it,
  // since a wait that starts late finds the information already there.
  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    HelloInfo info;
    info.PluginID = "p1";
    info.CapsWanted = {"a"};
    conn_->SetHelloInfo(info);
  });
  EXPECT_FALSE(conn_->WaitHello(base::background()));
  setter.join();
  // Hello information brings the plug-in id along; SetPluginID was not called.
  EXPECT_EQ(conn_->PluginID(), "p1");
  auto copy = conn_->GetHelloInfo();
  ASSERT_TRUE(copy);
  // GetHelloInfo returns a copy, so changing it must leave the connection's own list at one entry.
  copy->CapsWanted.push_back("mutated");
  EXPECT_EQ(conn_->GetHelloInfo()->CapsWanted, std::vector<std::string>{"a"});
}

TEST(ConnHelloTest, CapsGrantedCreatesHelloInformation) {
  auto pair = socketPairStreams();
  ASSERT_TRUE(pair.ok());
  // Built without an incoming handler and without a read loop; the calls below use only what the
  // connection stores.
  Conn conn("c", std::shared_ptr<ByteStream>(std::move(pair->first)), nullptr);
  conn.SetCapsGranted({"x", "y"});
  EXPECT_EQ(conn.CapsGranted(), (std::vector<std::string>{"x", "y"}));
  // Granting capabilities counts as having hello information. Otherwise this wait, whose context
  // has no deadline, would not return.
  EXPECT_FALSE(conn.WaitHello(base::background()));
}

TEST_F(ConnTest, ConcurrentCallsAreMatchedById) {
  startLoop();
  constexpr int calls = 32;
  std::vector<std::future<base::WithError<std::optional<Envelope>>>> futures;
  for (int i = 0; i < calls; i++) futures.push_back(asyncCall("m" + std::to_string(i), 0ns));
  std::vector<Envelope> reqs;
  // All 32 requests are read before the first answer goes out, so all the calls are pending
  // together. They arrive in whatever order the calling threads ran.
  for (int i = 0; i < calls; i++) reqs.push_back(peerRead());
  // Answer in reverse order; each answer echoes its request's method.
  for (auto it = reqs.rbegin(); it != reqs.rend(); ++it) {
    Envelope resp = answer("RESPONSE", it->ID);
    // The method doubles as the result, which ties an answer to its call: future 5 has to yield
    // "m5" wherever its request stood in the arrival order.
    resp.Result = it->Method;
    peerSend(resp);
  }
  for (int i = 0; i < calls; i++) {
    auto got = futures[i].get();
    ASSERT_FALSE(got.error);
    EXPECT_EQ(*got.value->Result, "m" + std::to_string(i));
  }
}

// What an asynchronous call's handler saw, and on which thread.
struct AsyncOutcomes {
  // Guards both lists. The handlers keep a pointer to this object, so it has to outlive every call
  // they were given to.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<CallOutcome> seen;
  // Runs parallel to seen: threads[i] is where seen[i] was delivered, as both are appended under
  // one lock.
  std::vector<std::thread::id> threads;

  // Each handler appends to the same lists, so one object can collect the outcomes of several
  // calls in order of arrival.
  AnswerHandler handler() {
    return [this](CallOutcome outcome) {
      std::lock_guard lock(mu);
      seen.push_back(std::move(outcome));
      threads.push_back(std::this_thread::get_id());
      cv.notify_all();
    };
  }
  // Returns false after five seconds without `n` outcomes. More than `n` passes as well, so tests
  // check the exact size at the end.
  bool waitFor(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 5s, [&] { return seen.size() >= n; });
  }
};

TEST_F(ConnTest, AnAsynchronousCallIsAnsweredOnTheReadingTaskOnce) {
  startLoop();
  conn_->SetPluginID("developer-tools");
  AsyncOutcomes outcomes;
  // CallAsync returns the request's id right after sending, and the outcome goes to the handler;
  // the test needs no second thread.
  const std::string id = conn_->CallAsync("tool.execute", base::Json::object({{"k", "v"}}), outcomes.handler());
  Envelope req = peerRead();
  EXPECT_EQ(req.ID, id);
  EXPECT_EQ(req.Kind, "REQUEST");
  EXPECT_EQ(req.Method, "tool.execute");
  EXPECT_EQ(req.Meta.PluginID, "developer-tools");
  EXPECT_EQ((*req.Params)["k"], "v");

  Envelope resp = answer("RESPONSE", id);
  resp.Result = base::Json::object({{"ok", true}});
  peerSend(resp);
  peerSend(resp);  // a second answer for the same id goes nowhere
  ASSERT_TRUE(outcomes.waitFor(1));

  // An ERROR answer comes with its error, as a waiting call's does.
  const std::string failing = conn_->CallAsync("b", base::Json::object(), outcomes.handler());
  peerRead();
  Envelope err = answer("ERROR", failing);
  err.Error = EnvelopeErrorPayload{"INTERNAL", "boom", false, std::nullopt};
  peerSend(err);
  ASSERT_TRUE(outcomes.waitFor(2));

  std::lock_guard lock(outcomes.mu);
  // The second call's answer is read after the duplicate, so a duplicate that had been delivered
  // would already be in the list and make it three.
  ASSERT_EQ(outcomes.seen.size(), 2u);
  EXPECT_FALSE(outcomes.seen[0].error);
  ASSERT_TRUE(outcomes.seen[0].value);
  EXPECT_EQ((*outcomes.seen[0].value->Result)["ok"], true);
  EXPECT_EQ(outcomes.seen[1].error.text(), "INTERNAL: boom");
  ASSERT_TRUE(outcomes.seen[1].value);
  // The handler runs on the thread in ReadLoop, so one that blocks holds up the reading of all
  // later frames.
  EXPECT_EQ(outcomes.threads[0], loop_.get_id());
  EXPECT_TRUE(incoming().empty());
}

TEST_F(ConnTest, AnAbandonedCallSendsOneCancelAndIgnoresItsLateAnswer) {
  startLoop();
  AsyncOutcomes outcomes;
  const std::string id = conn_->CallAsync("slow", base::Json::object(), outcomes.handler());
  peerRead();
  // Abandoning does two things: the handler gets the error passed here, and the peer gets a CANCEL
  // for the id.
  conn_->AbandonCall(id, base::Error::make("context canceled", base::ErrorKind::canceled));
  conn_->AbandonCall(id, base::Error::make("again"));
  ASSERT_TRUE(outcomes.waitFor(1));
  Envelope cancel = peerRead();
  EXPECT_EQ(cancel.Kind, "CANCEL");
  EXPECT_EQ(cancel.ID, id);
  EXPECT_EQ(cancel.ReplyTo, id);

  // The late answer is dropped; the next frame is the next call's request,
  // so the second abandon wrote nothing.
  peerSend(answer("RESPONSE", id));
  const std::string next = conn_->CallAsync("next", base::Json::object(), outcomes.handler());
  EXPECT_EQ(peerRead().Method, "next");
  peerSend(answer("RESPONSE", next));
  ASSERT_TRUE(outcomes.waitFor(2));
  // Giving up a call already answered does nothing either.
  conn_->AbandonCall(next, base::Error::make("too late"));

  std::lock_guard lock(outcomes.mu);
  // Two outcomes, one per call. The second abandon, the late answer and the abandon after the
  // answer have added nothing.
  ASSERT_EQ(outcomes.seen.size(), 2u);
  EXPECT_TRUE(outcomes.seen[0].error.is(base::ErrorKind::canceled));
  EXPECT_FALSE(outcomes.seen[0].value);
  EXPECT_FALSE(outcomes.seen[1].error);
  EXPECT_TRUE(incoming().empty());
}

TEST_F(ConnTest, AsynchronousCallsFailWithTheConnection) {
  startLoop();
  AsyncOutcomes outcomes;
  conn_->CallAsync("a", base::Json::object(), outcomes.handler());
  conn_->CallAsync("b", base::Json::object(), outcomes.handler());
  // Both requests must be out before the stream closes, so that the two calls fail as pending
  // ones.
  peerRead();
  peerRead();
  peerStream_->close().ignore();
  ASSERT_TRUE(outcomes.waitFor(2));
  // Waiting for the loop to finish makes the third call start on a connection that has already
  // ended.
  loop_.join();
  // A call after the end is failed at once, on the caller's thread.
  conn_->CallAsync("c", base::Json::object(), outcomes.handler());
  std::lock_guard lock(outcomes.mu);
  ASSERT_EQ(outcomes.seen.size(), 3u);
  for (const CallOutcome& seen : outcomes.seen) {
    EXPECT_EQ(seen.error.text(), "pluginbus: connection closed");
    EXPECT_FALSE(seen.value);
  }
  EXPECT_EQ(outcomes.threads[2], std::this_thread::get_id());
}

// Reading one step at a time, each on a thread of its own: a request comes
// back to the reader; everything else is routed as the read loop routes it.
TEST_F(ConnTest, ReadOneHandsBackRequestsAndRoutesTheRest) {
  // No read loop is started here; the connection is read only by the ReadOne steps below.
  std::atomic<int> observedIn{0};
  conn_->SetEnvelopeObserver([&](EnvelopeDirection dir, const Envelope&) {
    // The request sent by the pending call is observed as well, but as outgoing, and must not be
    // counted.
    if (dir == directionIn) observedIn++;
  });
  std::promise<std::string> streamed;
  auto call = asyncCall("work", 0ns, [&](const Envelope& env) { streamed.set_value(env.ID); });
  // Only the id is kept. The table uses it to address an event to the call and later to answer it.
  const std::string callID = peerRead().ID;
  std::atomic<int> cancels{0};
  conn_->SetCancelHandler("running-1", [&] { cancels++; });

  struct Case {
    std::string kind, id, replyTo;
    std::string handedBack;  // id of the request the step returns, or empty
    size_t incoming;         // envelopes the incoming handler has had after the step
  };
  const std::vector<Case> cases = {
      {"REQUEST", "req-1", "", "req-1", 0},
      {"EVENT", "part-1", callID, "", 0},
      {"CANCEL", "running-1", "running-1", "", 1},
      {"EVENT", "note-1", "", "", 2},
      {"BOGUS", "odd-1", "", "", 2},
      {"RESPONSE", callID, "", "", 2},
      {"REQUEST", "req-2", "", "req-2", 2},
  };
  for (const auto& c : cases) {
    Envelope env = answer(c.kind, c.id);
    env.ReplyTo = c.replyTo;
    peerSend(env);
    // The get() finishes each step before the next begins, so there is one reader at a time,
    // though on a new thread each time.
    auto got = std::async(std::launch::async, [this] { return conn_->ReadOne(); }).get();
    ASSERT_TRUE(got.ok()) << c.kind << ": " << got.error().text();
    // A step has three results: an error, a request for the caller, or an empty optional when the
    // envelope was routed or dropped.
    EXPECT_EQ(got->has_value() ? (*got)->ID : "", c.handedBack) << c.kind << " " << c.id;
    // No waiting needed: ReadOne has routed the envelope by the time it returns.
    EXPECT_EQ(incoming().size(), c.incoming) << c.kind << " " << c.id;
  }
  EXPECT_EQ(streamed.get_future().get(), "part-1");
  EXPECT_EQ(cancels.load(), 1);
  auto answered = call.get();
  ASSERT_TRUE(answered.value) << answered.error.text();
  EXPECT_EQ(answered.value->ID, callID);
  auto seen = incoming();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Kind + " " + seen[0].ID, "CANCEL running-1");
  EXPECT_EQ(seen[1].Kind + " " + seen[1].ID, "EVENT note-1");
  // The observer sees all seven envelopes, including the unknown kind that is dropped and the
  // requests handed back.
  EXPECT_EQ(observedIn.load(), static_cast<int>(cases.size()));
}

TEST_F(ConnTest, ReadOneAtTheEndFailsPendingAndLaterCalls) {
  auto call = asyncCall("work", 0ns);
  peerRead();
  ASSERT_FALSE(peerStream_->close());
  // The step that meets the end also fails the pending call. The reader is told endOfInput while
  // the callers get connectionClosed.
  auto got = conn_->ReadOne();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is(base::ErrorKind::endOfInput)) << got.error().text();
  EXPECT_TRUE(call.get().error.is(base::ErrorKind::connectionClosed));
  auto later = conn_->Call(base::background(), "work", base::Json::object(), 0ns);
  EXPECT_TRUE(later.error.is(base::ErrorKind::connectionClosed)) << later.error.text();
  EXPECT_TRUE(incoming().empty());
}

}  // namespace
}  // namespace pluginbus
