// One end of the plug-in bus over one byte stream: sends envelopes, makes
// calls that wait for their matching answer (optionally taking streamed
// partial results), routes everything it reads, turns the peer's CANCEL into
// cancel callbacks and keeps what the handshake taught.
//
// Threading: one task runs ReadLoop and, synchronously on it, every stream
// handler, cancel callback, observer call, answer handler and the incoming
// handler, so those must return quickly. Any number of tasks may call Send and CallStream.
// `mu_` is held only for table and field access, never while writing,
// calling handlers or the observer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/log.h"
#include "base/result.h"
#include "pluginbus/byte_stream.h"
#include "pluginbus/envelope.h"
#include "pluginbus/frame.h"

namespace pluginbus {

using Transport = std::string;

// Handshake facts, kept in memory only.
struct HelloInfo {
  std::string PluginID;
  std::string Name;
  std::string Version;
  int64_t ProtocolVersion = 0;
  pluginbus::Transport Transport;
  std::vector<std::string> CapsWanted;
  std::vector<std::string> CapsGranted;
  std::chrono::nanoseconds HeartbeatInterval{0};
};

using EnvelopeDirection = std::string_view;
inline constexpr EnvelopeDirection directionIn = "in";
inline constexpr EnvelopeDirection directionOut = "out";

using EnvelopeObserver = std::function<void(EnvelopeDirection, const Envelope&)>;
using StreamHandler = std::function<void(const Envelope&)>;
using IncomingHandler = std::function<void(Envelope)>;
using CancelFunc = std::function<void()>;
// The outcome of a call: its answer (an ERROR answer with a payload comes
// with the error "code: message"), or the error alone.
using CallOutcome = base::WithError<std::optional<Envelope>>;
using AnswerHandler = std::function<void(CallOutcome)>;

// The shared "pluginbus: connection closed" error (kind connectionClosed).
const base::Error& connectionClosedError();

class Conn {
 public:
  // Wraps the stream in the two 64 KiB buffers and the codec pair. Starts
  // nothing.
  Conn(std::string id, std::shared_ptr<ByteStream> rw, IncomingHandler onIncoming);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  const std::string& ID() const { return id_; }
  void SetPluginID(std::string id);
  std::string PluginID() const;

  // Writes one frame; reports it to the observer as "out" on success. Does
  // not consult the closed flag: answers go out as long as the stream takes
  // them.
  base::Error Send(const Envelope& env);

  // A request with a fresh id; waits for the answer, the time-out (0 or less:
  // none of its own) or the end of `ctx`. On time-out or cancellation the
  // peer is sent one CANCEL and the context's error is returned. An ERROR
  // answer with a payload comes back together with the error "code: message".
  base::WithError<std::optional<Envelope>> Call(const base::ContextPtr& ctx, std::string_view method,
                                                const base::Json& params, std::chrono::nanoseconds timeout);
  base::WithError<std::optional<Envelope>> CallStream(const base::ContextPtr& ctx, std::string_view method,
                                                      const base::Json& params, std::chrono::nanoseconds timeout,
                                                      StreamHandler onStream);

  // A request whose outcome goes to `onAnswer` exactly once, without a task
  // waiting for it: on the reading task when the answer arrives, on the
  // task that fails the connection or gives the call up, or at once on the
  // caller's when the request cannot be sent. It has no time-out of its
  // own. Returns the request's id, for AbandonCall.
  std::string CallAsync(std::string_view method, const base::Json& params, AnswerHandler onAnswer);
  // Gives up a call made with CallAsync: unless its answer came first, the
  // peer is sent one CANCEL and the handler gets `why`.
  void AbandonCall(const std::string& id, const base::Error& why);

  // Reads and routes until the stream fails, then fails every pending call.
  // The context is not consulted: closing the stream stops the loop.
  void ReadLoop(const base::ContextPtr& ctx);

  // One step of ReadLoop, for a reader that runs requests itself: reads one
  // envelope and routes it as ReadLoop does, except that a request comes back
  // to the caller instead of going to the incoming handler (anything else
  // comes back empty, already routed). An error means reading has ended and
  // pending calls have been failed, as at the end of ReadLoop. Steps may run
  // on different tasks, but one at a time: each ends before the next begins.
  base::Result<std::optional<Envelope>> ReadOne();

  // Whether the next ReadOne has input in hand already (more of it arrived
  // with the last read). Only the task that reads may ask.
  bool HasBufferedInput() const { return reader_.HasBuffered(); }

  // Fails pending calls, then closes the stream.
  base::Error Close();

  void SetCancelHandler(const std::string& requestID, CancelFunc cancel);
  void SetEnvelopeObserver(EnvelopeObserver observer);

  void SetHelloInfo(const HelloInfo& info);
  std::optional<HelloInfo> GetHelloInfo() const;
  base::Error WaitHello(const base::ContextPtr& ctx);
  void SetCapsGranted(const std::vector<std::string>& caps);
  std::vector<std::string> CapsGranted() const;

  // Routes one envelope as the read loop does (exposed for tests).
  void deliver(Envelope env);

 private:
  struct Mailbox;

  Envelope newRequest(std::string_view method, const base::Json& params);
  void sendCancel(const std::string& id);
  void failPending();
  void observe(EnvelopeDirection direction, const Envelope& env);

  const std::string id_;
  std::shared_ptr<ByteStream> rw_;
  FrameReader reader_;
  FrameWriter writer_;
  base::Logger log_;

  mutable std::mutex mu_;
  std::condition_variable helloCv_;  // raised when hello information first arrives
  std::string pluginID_;
  std::unordered_map<std::string, std::shared_ptr<Mailbox>> pending_;
  std::unordered_map<std::string, StreamHandler> streaming_;
  std::unordered_map<std::string, CancelFunc> onCancel_;
  std::optional<HelloInfo> hello_;
  bool helloReady_ = false;

  std::mutex closeMu_;
  std::atomic<bool> closed_{false};  // test-and-set under closeMu_

  IncomingHandler onIncoming_;

  std::shared_mutex observerMu_;
  EnvelopeObserver observer_;
};

}  // namespace pluginbus
