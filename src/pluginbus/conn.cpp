// Bus connection: call matching, routing of incoming envelopes, peer
// cancellations and hello bookkeeping.
#include "pluginbus/conn.h"

#include <utility>

#include "base/ids.h"
#include "base/scope_exit.h"

namespace pluginbus {

// Matches answers to calls by envelope id and routes the other known kinds to stream, cancel or
// incoming handlers. A call puts a Mailbox in pending_ before its request is written; ReadOne
// feeds deliver, which fills that mailbox and so wakes the task waiting in CallStream or runs the
// handler given to CallAsync. failPending sets closed_ before it empties pending_, and new calls
// test closed_ under mu_, so a call is either refused or failed, not left behind in the table.
// Handlers are taken or copied under a lock and run after its release, so they may call back into
// the Conn.
const base::Error& connectionClosedError() {
  static const base::Error err = base::Error::make("pluginbus: connection closed", base::ErrorKind::connectionClosed);
  return err;
}

namespace {

// No envelope means the connection failed. An error answer keeps its envelope beside the error, so
// callers can still read Retryable or Details; one without a payload comes back with no error set.
CallOutcome outcomeOf(std::optional<Envelope> answer) {
  if (!answer) return {std::nullopt, connectionClosedError()};
  if (answer->Kind == kinds::error && answer->Error) {
    // Built before the answer is moved from. Code "INTERNAL" with message "boom" gives "INTERNAL:
    // boom".
    base::Error err = base::errorf("{}: {}", answer->Error->Code, answer->Error->Message);
    return {std::move(answer), err};
  }
  return {std::move(answer), base::Error()};
}

}  // namespace

// Holds at most one envelope; an empty value means the connection failed.
// A call without a waiting task has a handler instead, which gets the
// outcome in place of the envelope.
struct Conn::Mailbox {
  std::mutex mu;
  std::condition_variable cv;
  // Goes from false to true once, under mu; put and claim both test it, so one of them decides the
  // outcome and the other does nothing.
  bool filled = false;
  std::optional<Envelope> env;
  // deliver reads this under the connection's mu_, not under mu, which is why it must be final
  // before the mailbox enters pending_.
  bool async = false;      // set before the call is registered
  AnswerHandler onAnswer;  // while `async` and not yet filled

  // Never blocks: a full mailbox drops what arrives later.
  void put(std::optional<Envelope> value) {
    AnswerHandler handler;
    {
      std::lock_guard lock(mu);
      if (filled) return;
      filled = true;
      if (onAnswer) {
        handler = std::move(onAnswer);
      } else {
        env = std::move(value);
      }
    }
    if (handler) {
      // value is still whole here, because the branch that found a handler did not move it into
      // env.
      handler(outcomeOf(std::move(value)));
      return;
    }
    cv.notify_all();
  }

  // Takes the handler of a call not yet answered; empty once answered.
  AnswerHandler claim() {
    std::lock_guard lock(mu);
    if (filled) return nullptr;
    filled = true;
    return std::move(onAnswer);
  }
};

Conn::Conn(std::string id, std::shared_ptr<ByteStream> rw, IncomingHandler onIncoming)
    : id_(std::move(id)),
      rw_(std::move(rw)),
      reader_(*rw_),
      writer_(*rw_),
      log_(base::processLogger().with("component", "pluginbus.conn").with("conn", id_)),
      onIncoming_(std::move(onIncoming)) {}

// Calls still pending get their connection-closed outcome here, on the destroying task, so async
// handlers can run during destruction.
Conn::~Conn() { Close().ignore(); }

void Conn::SetPluginID(std::string id) {
  std::lock_guard lock(mu_);
  pluginID_ = std::move(id);
}

std::string Conn::PluginID() const {
  std::lock_guard lock(mu_);
  return pluginID_;
}

base::Error Conn::Send(const Envelope& env) {
  base::Error err = writer_.WriteEnvelope(env);
  if (!err) observe(directionOut, env);
  return err;
}

base::WithError<std::optional<Envelope>> Conn::Call(const base::ContextPtr& ctx, std::string_view method,
                                                    const base::Json& params, std::chrono::nanoseconds timeout) {
  return CallStream(ctx, method, params, timeout, nullptr);
}

base::WithError<std::optional<Envelope>> Conn::CallStream(const base::ContextPtr& ctx, std::string_view method,
                                                          const base::Json& params, std::chrono::nanoseconds timeout,
                                                          StreamHandler onStream) {
  Envelope req = newRequest(method, params);
  auto mailbox = std::make_shared<Mailbox>();
  {
    std::lock_guard lock(mu_);
    if (closed_.load()) return {std::nullopt, connectionClosedError()};
    // Registered before the request is written, because the answer can be read on another task
    // before Send returns.
    pending_[req.ID] = mailbox;
    if (onStream) streaming_[req.ID] = std::move(onStream);
  }
  // Every way out removes both entries again.
  base::ScopeExit unregister([this, &id = req.ID] {
    StreamHandler dropped;  // destroyed after the lock is released
    std::lock_guard lock(mu_);
    pending_.erase(id);
    if (auto it = streaming_.find(id); it != streaming_.end()) {
      // Erasing the handler in place would destroy its captures under mu_; a destructor there that
      // called back into this Conn would deadlock.
      dropped = std::move(it->second);
      streaming_.erase(it);
    }
  });

  base::ContextPtr waitCtx = ctx;
  base::CancelableContext timed;
  if (timeout.count() > 0) {
    timed = base::withTimeout(ctx, std::chrono::duration_cast<base::Clock::duration>(timeout));
    waitCtx = timed.ctx;
  }

  if (base::Error err = Send(req)) return {std::nullopt, err};

  std::optional<Envelope> answer;
  bool gotAnswer = false;
  {
    // Taking the mailbox lock before notifying closes the gap between the waiter's test of done()
    // and its sleep; without it the wake-up could fall into that gap and be lost.
    base::DoneRegistration wake = waitCtx->onDone([mailbox] {
      std::lock_guard lock(mailbox->mu);
      mailbox->cv.notify_all();
    });
    std::unique_lock lock(mailbox->mu);
    mailbox->cv.wait(lock, [&] { return mailbox->filled || waitCtx->done(); });
    // The mailbox is tested before the context, so an answer that arrives just as the time-out
    // fires is returned and no CANCEL is sent.
    if (mailbox->filled) {
      gotAnswer = true;
      answer = std::move(mailbox->env);
    }
  }

  if (!gotAnswer) {
    sendCancel(req.ID);
    // Read before timed.cancel(), so it reports why the wait ended and not this clean-up.
    base::Error err = waitCtx->err();
    if (timed.cancel) timed.cancel();
    return {std::nullopt, err};
  }
  if (timed.cancel) timed.cancel();
  return outcomeOf(std::move(answer));
}

std::string Conn::CallAsync(std::string_view method, const base::Json& params, AnswerHandler onAnswer) {
  Envelope req = newRequest(method, params);
  auto mailbox = std::make_shared<Mailbox>();
  mailbox->async = true;
  mailbox->onAnswer = std::move(onAnswer);
  bool closed = false;
  {
    std::lock_guard lock(mu_);
    closed = closed_.load();
    if (!closed) pending_[req.ID] = mailbox;
  }
  if (closed) {
    // Runs the handler on the calling task before the id is returned, and outside mu_.
    mailbox->put(std::nullopt);
    return req.ID;
  }
  if (base::Error err = Send(req)) {
    {
      std::lock_guard lock(mu_);
      pending_.erase(req.ID);
    }
    // The connection may have failed during Send and already given the handler its outcome; claim
    // then returns nothing, which keeps it to one call.
    if (AnswerHandler handler = mailbox->claim()) handler({std::nullopt, err});
  }
  return req.ID;
}

void Conn::AbandonCall(const std::string& id, const base::Error& why) {
  std::shared_ptr<Mailbox> mailbox;
  {
    std::lock_guard lock(mu_);
    if (auto it = pending_.find(id); it != pending_.end()) {
      mailbox = std::move(it->second);
      pending_.erase(it);
    }
  }
  if (!mailbox) return;
  // Claimed before the CANCEL goes out, so a call that already has its outcome causes no message
  // to the peer. An unknown or finished id ends earlier, at the empty mailbox.
  AnswerHandler handler = mailbox->claim();
  if (!handler) return;
  sendCancel(id);
  handler({std::nullopt, why});
}

Envelope Conn::newRequest(std::string_view method, const base::Json& params) {
  Envelope req;
  req.JSONRPC = "2.0";
  req.ID = base::newUUID();
  req.Kind = std::string(kinds::request);
  req.Method = std::string(method);
  req.Params = params;
  // Plug-in id and granted capabilities are read under one lock, so both come from the same
  // moment. Before any capabilities are granted, Meta.Caps stays empty.
  std::lock_guard lock(mu_);
  req.Meta.PluginID = pluginID_;
  if (hello_ && !hello_->CapsGranted.empty()) req.Meta.Caps = hello_->CapsGranted;
  return req;
}

// The call's id goes into both ID and ReplyTo; deliver on a receiving Conn looks up its cancel
// callback by ID. A failed write is ignored, as the caller has already given up.
void Conn::sendCancel(const std::string& id) {
  Envelope cancel;
  cancel.JSONRPC = "2.0";
  cancel.ID = id;
  cancel.ReplyTo = id;
  cancel.Kind = std::string(kinds::cancel);
  Send(cancel).ignore();
}

void Conn::deliver(Envelope env) {
  const std::string& kind = env.Kind;
  if (kind == kinds::response || kind == kinds::error) {
    std::shared_ptr<Mailbox> mailbox;
    {
      std::lock_guard lock(mu_);
      if (auto it = pending_.find(env.ID); it != pending_.end()) {
        // A waiting call keeps its entry until CallStream removes it; a second answer before then
        // finds the mailbox full and is dropped.
        mailbox = it->second;
        // Nobody waits to remove a call that has a handler.
        if (mailbox->async) pending_.erase(it);
      }
    }
    if (mailbox) mailbox->put(std::move(env));
    return;
  }
  if (kind != kinds::event && kind != kinds::cancel && kind != kinds::request && kind != kinds::ack) return;

  if (kind == kinds::event && !env.ReplyTo.empty()) {
    StreamHandler handler;
    {
      std::lock_guard lock(mu_);
      // Copied, since more events may follow and CallStream may erase the entry meanwhile. A copy
      // taken just before a time-out can still run after CallStream returns, so its captures must
      // live that long.
      if (auto it = streaming_.find(env.ReplyTo); it != streaming_.end()) handler = it->second;
    }
    if (handler) {
      handler(env);
      return;
    }
  }
  if (kind == kinds::cancel) {
    CancelFunc cancel;
    {
      std::lock_guard lock(mu_);
      if (auto it = onCancel_.find(env.ID); it != onCancel_.end()) {
        // Moved out and erased, so a repeated CANCEL finds no callback. The envelope still goes on
        // to the incoming handler below.
        cancel = std::move(it->second);
        onCancel_.erase(it);
      }
    }
    if (cancel) cancel();
  }
  if (onIncoming_) onIncoming_(std::move(env));
}

void Conn::ReadLoop(const base::ContextPtr& /*ctx*/) {
  for (;;) {
    auto step = ReadOne();
    if (!step.ok()) return;
    if (*step) deliver(std::move(**step));
  }
}

base::Result<std::optional<Envelope>> Conn::ReadOne() {
  auto env = reader_.ReadEnvelope();
  if (!env.ok()) {
    base::Error err = env.error();
    // Plain end of input is the normal way to stop, so it is not logged.
    if (!err.is(base::ErrorKind::endOfInput)) log_.debug("conn.read_error", {{"err", err.text()}});
    failPending();
    return err;
  }
  // Observed before routing, so the observer also sees envelopes that deliver drops.
  observe(directionIn, *env);
  // A request only ever goes to the incoming handler: returning it skips
  // nothing else that routing would do.
  if (env->Kind == kinds::request) return std::optional<Envelope>(std::move(*env));
  deliver(std::move(*env));
  return std::optional<Envelope>();
}

void Conn::failPending() {
  {
    std::lock_guard lock(closeMu_);
    if (closed_.load()) return;
    // Must come before the swap below. A call that took mu_ earlier is in the swapped table; one
    // that takes it later sees closed_ set and is refused.
    closed_.store(true);
  }
  std::unordered_map<std::string, std::shared_ptr<Mailbox>> waiting;
  {
    std::lock_guard lock(mu_);
    waiting.swap(pending_);
  }
  // Done on the swapped-out table without mu_, because put may run handlers that make or abandon
  // calls.
  for (auto& [id, mailbox] : waiting) mailbox->put(std::nullopt);
}

base::Error Conn::Close() {
  // Does nothing when the read side has already failed the calls; the stream is closed either way.
  failPending();
  return rw_->close();
}

void Conn::SetCancelHandler(const std::string& requestID, CancelFunc cancel) {
  if (requestID.empty() || !cancel) return;
  std::lock_guard lock(mu_);
  onCancel_[requestID] = std::move(cancel);
}

void Conn::SetEnvelopeObserver(EnvelopeObserver observer) {
  std::unique_lock lock(observerMu_);
  observer_ = std::move(observer);
}

void Conn::observe(EnvelopeDirection direction, const Envelope& env) {
  EnvelopeObserver observer;
  {
    std::shared_lock lock(observerMu_);
    // The copy lets an observer replace itself from inside its own call without deadlocking on
    // observerMu_.
    observer = observer_;
  }
  if (observer) observer(direction, env);
}

void Conn::SetHelloInfo(const HelloInfo& info) {
  {
    std::lock_guard lock(mu_);
    bool first = !hello_.has_value();
    // Replaces the whole record, so capabilities set earlier give way to those in info. An empty
    // PluginID there leaves pluginID_ as it was.
    hello_ = info;
    if (!info.PluginID.empty()) pluginID_ = info.PluginID;
    if (first) helloReady_ = true;
  }
  helloCv_.notify_all();
}

std::optional<HelloInfo> Conn::GetHelloInfo() const {
  std::lock_guard lock(mu_);
  return hello_;
}

base::Error Conn::WaitHello(const base::ContextPtr& ctx) {
  // Locks mu_ for the same reason as the wake-up in CallStream: the notice must not fall between
  // the predicate and the sleep.
  base::DoneRegistration wake = ctx->onDone([this] {
    std::lock_guard lock(mu_);
    helloCv_.notify_all();
  });
  std::unique_lock lock(mu_);
  helloCv_.wait(lock, [&] { return hello_.has_value() || helloReady_ || ctx->done(); });
  // Hello information wins over a context that ended at the same time.
  if (hello_.has_value()) return {};
  return ctx->err();
}

void Conn::SetCapsGranted(const std::vector<std::string>& caps) {
  std::lock_guard lock(mu_);
  if (!hello_) hello_.emplace();
  hello_->CapsGranted = caps;
}

std::vector<std::string> Conn::CapsGranted() const {
  std::lock_guard lock(mu_);
  return hello_ ? hello_->CapsGranted : std::vector<std::string>{};
}

}  // namespace pluginbus
