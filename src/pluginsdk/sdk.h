// The plug-in side of the host protocol: serves one plug-in over a byte
// stream (standard input/output or a socket), opens with the "system.hello"
// handshake, dispatches the host's requests each on a task of its own, makes
// the plug-in's calls to host services, and shuts the plug-in down once.
//
// Locks: `mu_` guards the configuration, registered names, capabilities,
// running requests and subscriptions; `connMu_` the connection reference.
// Neither is held while plug-in code, host calls or cancel functions run.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/log.h"
#include "base/result.h"
#include "base/task_group.h"
#include "pluginbus/byte_stream.h"
#include "pluginbus/conn.h"
#include "pluginbus/envelope.h"
#include "pluginsdk/host_services.h"
#include "pluginsdk/plugin.h"
#include "pluginsdk/records.h"

namespace pluginsdk {

// The 53 capabilities asked for when neither the plug-in nor the
// environment names any, in order.
const std::vector<std::string>& defaultCapabilities();

// How the SDK's tasks run: requests, the reading role, event deliveries and
// perception share a bounded set of threads (`maxThreads`, 64 by default);
// a request beyond the bound waits for a thread, and a CANCEL for it while
// it waits answers it at once.
base::TaskGroupOptions defaultTaskOptions();

// The host's services (storage, models, events, chains, memory …) are the
// operations inherited from HostServices.
class SDK : public HostServices, public std::enable_shared_from_this<SDK> {
 public:
  // Creates the SDK for a plug-in; connects nothing.
  static std::shared_ptr<SDK> New(std::shared_ptr<Plugin> plugin);
  static std::shared_ptr<SDK> New(std::shared_ptr<Plugin> plugin, base::TaskGroupOptions tasks);
  ~SDK();
  SDK(const SDK&) = delete;
  SDK& operator=(const SDK&) = delete;

  // Connects to the host at VEXLIN_PLUGIN_ADDR ("unix:/path", "tcp:host:port"
  // or a bare socket path; default "unix:/run/vexlin/<id>.sock") and serves it.
  base::Error Serve(const base::ContextPtr& ctx);
  // Serves standard input and output.
  base::Error ServeStdio(const base::ContextPtr& ctx);
  // Serves an already connected socket (the SDK owns and closes it).
  base::Error ServeConn(const base::ContextPtr& ctx, int socketFd);
  // The common serving routine; returns when serving ends.
  base::Error ServeRW(const base::ContextPtr& ctx, std::shared_ptr<pluginbus::ByteStream> rw);

  void SetCapsWanted(std::vector<std::string> caps);
  std::vector<std::string> CapsGranted() const;
  base::Json Config() const;
  void SetConfig(const base::Json& config);

  // Host calls (30-second time-out each).
  base::Error RegisterTools(const base::ContextPtr& ctx, const std::vector<ToolDef>& tools);
  base::Error RegisterHooks(const base::ContextPtr& ctx, const std::vector<HookDefinition>& hooks);
  base::Error UnregisterTools(const base::ContextPtr& ctx, const std::vector<std::string>& names);
  base::Error UnregisterHooks(const base::ContextPtr& ctx, const std::vector<std::string>& ids);
  base::Error EmitPerception(const base::ContextPtr& ctx, const base::Json& message);
  base::Error RoutePerception(const base::ContextPtr& ctx, const base::Json& message, const std::string& targetChainID);

  std::vector<std::string> registeredToolNames() const;
  std::vector<std::string> registeredHookIDs() const;

  // Exposed for tests and the application wrapper.
  std::vector<std::string> resolveCapsWanted() const;
  void shutdown(const base::ContextPtr& ctx);
  std::shared_ptr<pluginbus::Conn> connection() const;

  // Makes one host call following the common pattern: connection-closed
  // without a connection, CallStream with the time-out, errors unchanged.
  base::WithError<std::optional<pluginbus::Envelope>> callHost(const base::ContextPtr& ctx, std::string_view method,
                                                               const base::Json& params,
                                                               std::chrono::nanoseconds timeout = hostCallTimeout);

  // Subscription bookkeeping for event deliveries.
  void setEventHandler(const std::string& subscriptionID, EventHandler handler);
  void removeEventHandler(const std::string& subscriptionID);

 protected:
  base::WithError<std::optional<pluginbus::Envelope>> hostCall(const base::ContextPtr& ctx, std::string_view method,
                                                               const base::Json& params,
                                                               std::chrono::nanoseconds timeout,
                                                               pluginbus::StreamHandler onStream) override;
  bool connected() const override { return connection() != nullptr; }
  void keepConfig(const base::Json& config) override { SetConfig(config); }
  void fileEventHandler(const std::string& subscriptionID, EventHandler handler) override {
    setEventHandler(subscriptionID, std::move(handler));
  }
  void forgetEventHandler(const std::string& subscriptionID) override { removeEventHandler(subscriptionID); }

 private:
  SDK(std::shared_ptr<Plugin> plugin, base::TaskGroupOptions tasks);

  base::Error hello(const base::ContextPtr& ctx);
  void setConnection(std::shared_ptr<pluginbus::Conn> conn);
  base::ContextPtr serviceContext() const;

  // What the reading tasks of one serving share.
  struct Reading {
    std::shared_ptr<pluginbus::Conn> conn;
    std::function<void()> ended;  // raised once reading stops
  };

  // Dispatch of what the host sends. `readTurn` holds the reading role until
  // it reads a request, which it runs after passing the role on.
  void readTurn(const std::shared_ptr<const Reading>& reading);
  void handleIncoming(pluginbus::Envelope env);
  // Files a request as running (a CANCEL for it ends its context from then
  // on); runRequest answers it and files it away again.
  base::CancelableContext beginRequest(const std::string& id);
  void runRequest(const pluginbus::Envelope& env, base::CancelableContext request);
  // Gives a request a task of its own, which may wait for a thread; a
  // request that cannot get one is answered with the reason.
  void queueRequest(pluginbus::Envelope env, base::CancelableContext request);
  struct QueuedRequest;
  // Answers a request that never ran (cancelled while it waited, or refused
  // a thread) the way a run that failed with `err` would have been answered.
  void answerUnrun(QueuedRequest& queued, const base::Error& err);
  void handleEvent(const pluginbus::Envelope& env);
  base::Result<base::Json> dispatch(const base::ContextPtr& ctx, const pluginbus::Envelope& env);
  base::Result<base::Json> handleLifecycleLoad(const base::ContextPtr& ctx, const pluginbus::Envelope& env);
  base::Result<base::Json> handleConfigUpdate(const base::ContextPtr& ctx, const pluginbus::Envelope& env);
  base::Result<base::Json> handleToolExecute(const base::ContextPtr& ctx, const pluginbus::Envelope& env);
  base::Result<base::Json> handleHookExecute(const base::ContextPtr& ctx, const pluginbus::Envelope& env);
  base::Result<base::Json> handleTransmissionSend(const base::ContextPtr& ctx, const pluginbus::Envelope& env);
  void startPerception(PTPlugin& pt);

  std::shared_ptr<Plugin> plugin_;
  base::Logger log_;

  mutable std::mutex mu_;
  base::Json cfg_ = base::Json::object();
  std::vector<std::string> toolNames_;
  std::vector<std::string> hookIDs_;
  std::vector<std::string> capsWanted_;
  std::vector<std::string> capsGranted_;
  std::unordered_map<std::string, std::function<void()>> running_;
  std::unordered_map<std::string, EventHandler> eventHandlers_;

  base::ContextPtr serviceCtx_;           // under mu_
  std::function<void()> serviceCancel_;   // under mu_
  std::shared_ptr<pluginbus::ByteStream> rw_;  // under mu_

  mutable std::shared_mutex connMu_;
  std::shared_ptr<pluginbus::Conn> conn_;

  std::once_flag stopOnce_;
  base::TaskGroup tasks_;  // reading and request tasks, event deliveries, perception
};

}  // namespace pluginsdk
