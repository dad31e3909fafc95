// The host end of the bus to one plug-in: answers its "system.hello" by
// granting what it asks for, serves its registrations and perceptions
// (each request on a task of its own, so the read loop never waits, and so
// they are served while a "lifecycle.load" of ours is still unanswered),
// keeps what it registered, and makes our calls to it.
//
// Threading: one thread runs the read loop; requests run on a task group;
// the remaining methods may be called from any thread. `mu_` guards the
// hello record, the registry and the reading flag only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "base/task_group.h"
#include "host/canned_answers.h"
#include "host/console.h"
#include "host/pipe_stream.h"
#include "pluginbus/conn.h"
#include "pluginbus/envelope.h"

namespace host {

class HostSession {
 public:
  // `verbose` traces every envelope on the console.
  HostSession(std::shared_ptr<PipeStream> stream, Console& console, bool verbose);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Receives the params of each perception the plug-in sends (emitted or
  // routed) on the task serving it, before it is answered. Set before start().
  void setPerceptionObserver(std::function<void(const base::Json& params)> observer);

  // Answers the host services the plug-in calls from `answers` (methods
  // the file does not name keep failing as unknown). Set before start().
  void setCannedAnswers(std::shared_ptr<CannedAnswers> answers);

  // Starts the read loop.
  void start();

  // Waits for the plug-in's hello. Fails with "plug-in closed the bus
  // before its handshake", "no system.hello within <bound>" or the error of
  // `ctx`.
  base::Error waitHello(const base::ContextPtr& ctx, std::chrono::nanoseconds bound);
  std::optional<pluginbus::HelloRequest> hello() const;

  // A call to the plug-in; see pluginbus::Conn::Call.
  base::WithError<std::optional<pluginbus::Envelope>> call(const base::ContextPtr& ctx, std::string_view method,
                                                           const base::Json& params, std::chrono::nanoseconds timeout);

  // A call whose outcome goes to `onAnswer` without a task waiting for
  // it; see pluginbus::Conn::CallAsync and AbandonCall.
  std::string callAsync(std::string_view method, const base::Json& params, pluginbus::AnswerHandler onAnswer);
  void abandonCall(const std::string& id, const base::Error& why);

  // What the plug-in has registered and not unregistered, in order.
  std::vector<std::string> toolNames() const;
  std::vector<std::string> hookIDs() const;

  // Waits until nothing is registered, the bus ends or `bound` passes;
  // true when nothing is registered.
  bool waitUnregistered(std::chrono::nanoseconds bound);

  // Whether the read loop has ended (the plug-in's output closed).
  bool readEnded() const;
  // Waits up to `bound` for that; true when it has.
  bool waitReadEnded(std::chrono::nanoseconds bound);

  // The plug-in's end of input.
  void closeInput();

  // Closes the bus, joins the read loop and waits for request tasks.
  void stop();

 private:
  // What serving one request produced: the answer, and what to record only
  // once the answer has been sent.
  struct Served {
    base::Result<base::Json> answer;
    std::function<void()> afterAnswer;
  };

  void onIncoming(pluginbus::Envelope env);
  void handleRequest(const pluginbus::Envelope& env);
  // Sends a canned answer's events and then the answer; false when the
  // file has none for this request.
  bool answerFromFile(const pluginbus::Envelope& env);
  Served serve(const pluginbus::Envelope& env);
  Served serveHello(const base::Json& params);
  base::Result<base::Json> serveRegister(const base::Json& params, bool tools);
  Served serveUnregister(const base::Json& params, bool tools);
  base::Result<base::Json> servePerception(const base::Json& params, bool routed);

  std::shared_ptr<PipeStream> stream_;
  Console& console_;
  std::shared_ptr<pluginbus::Conn> conn_;
  std::thread reader_;
  base::TaskGroup tasks_;
  std::function<void(const base::Json&)> perceptionObserver_;  // set before the read loop starts
  std::shared_ptr<CannedAnswers> cannedAnswers_;               // set before the read loop starts

  mutable std::mutex mu_;
  std::condition_variable changed_;  // hello, registry or reading state changed
  std::optional<pluginbus::HelloRequest> hello_;
  std::vector<std::string> tools_;
  std::vector<std::string> hooks_;
  bool reading_ = false;
  bool readEnded_ = false;
  bool stopped_ = false;
};

}  // namespace host
