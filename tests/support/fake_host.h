// A scripted host for SDK tests: the other end of a socket pair, speaking the
// bus through its own Conn. It answers the hello and the registration and
// perception calls (each on its own thread, as a real host must while its
// load request is pending) and records everything it was sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "pluginbus/byte_stream.h"
#include "pluginbus/conn.h"

namespace testsupport {

class FakeHost {
 public:
  // How the host answers a request it receives: a result, or an error payload.
  struct Answer {
    std::optional<base::Json> result = base::Json::object();
    std::optional<pluginbus::EnvelopeErrorPayload> error;
  };
  using Responder = std::function<std::optional<Answer>(const pluginbus::Envelope& request)>;

  // `pluginEnd` receives the stream the SDK should serve.
  explicit FakeHost(std::shared_ptr<pluginbus::ByteStream>& pluginEnd) {
    auto pair = pluginbus::socketPairStreams();
    if (!pair.ok()) std::abort();
    pluginEnd = std::shared_ptr<pluginbus::ByteStream>(std::move(pair->first));
    stream_ = std::shared_ptr<pluginbus::ByteStream>(std::move(pair->second));
    conn_ = std::make_shared<pluginbus::Conn>("fake-host", stream_, [this](pluginbus::Envelope env) { onIncoming(std::move(env)); });
    reader_ = std::thread([this] { conn_->ReadLoop(base::background()); });
  }

  ~FakeHost() {
    close();
    if (reader_.joinable()) reader_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
  }

  // Overrides the answer to one method (nullopt from the responder: no answer).
  void respond(const std::string& method, Responder responder) {
    std::lock_guard lock(mu_);
    responders_[method] = std::move(responder);
  }

  // Calls the plug-in.
  base::WithError<std::optional<pluginbus::Envelope>> call(const std::string& method, const base::Json& params,
                                                           std::chrono::nanoseconds timeout = std::chrono::seconds(10)) {
    return conn_->CallStream(base::background(), method, params, timeout, nullptr);
  }

  base::Error send(const pluginbus::Envelope& env) { return conn_->Send(env); }

  void close() { conn_->Close().ignore(); }

  // Requests the host received, in arrival order.
  std::vector<pluginbus::Envelope> received() {
    std::lock_guard lock(mu_);
    return received_;
  }

  std::vector<pluginbus::Envelope> received(const std::string& method) {
    std::vector<pluginbus::Envelope> out;
    for (auto& env : received()) {
      if (env.Method == method) out.push_back(env);
    }
    return out;
  }

  // Waits (bounded) until `n` requests of `method` have arrived.
  bool waitFor(const std::string& method, size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [&] {
      size_t count = 0;
      for (auto& env : received_) count += env.Method == method ? 1 : 0;
      return count >= n;
    });
  }

  pluginbus::Conn& conn() { return *conn_; }

 private:
  void onIncoming(pluginbus::Envelope env) {
    if (env.Kind != "REQUEST") return;
    std::lock_guard lock(mu_);
    received_.push_back(env);
    cv_.notify_all();
    Responder responder;
    if (auto it = responders_.find(env.Method); it != responders_.end()) responder = it->second;
    workers_.emplace_back([this, env = std::move(env), responder] {
      std::optional<Answer> answer;
      if (responder) {
        answer = responder(env);
      } else if (env.Method == "system.hello") {
        base::Json granted = env.Params && env.Params->contains("caps_want") ? (*env.Params)["caps_want"] : base::Json();
        answer = Answer{base::Json::object({{"protocol_version", 1},
                                            {"server_version", "fake"},
                                            {"server_time", "2026-01-01T00:00:00Z"},
                                            {"caps_granted", granted},
                                            {"heartbeat_interval", 0},
                                            {"max_frame_bytes", 16777216}}),
                        std::nullopt};
      } else {
        answer = Answer{};
      }
      if (!answer) return;
      pluginbus::Envelope reply;
      reply.JSONRPC = "2.0";
      reply.ID = env.ID;
      if (answer->error) {
        reply.Kind = "ERROR";
        reply.Error = answer->error;
      } else {
        reply.Kind = "RESPONSE";
        reply.Result = std::move(answer->result);
      }
      conn_->Send(reply).ignore();
    });
  }

  std::shared_ptr<pluginbus::ByteStream> stream_;
  std::shared_ptr<pluginbus::Conn> conn_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Responder> responders_;
  std::vector<pluginbus::Envelope> received_;
  std::vector<std::thread> workers_;
};

}  // namespace testsupport
