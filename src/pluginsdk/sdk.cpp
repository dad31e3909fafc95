// SDK serving: stream and socket serving, the hello handshake, capability
// resolution, host calls and the once-only shutdown.
#include "pluginsdk/sdk.h"

#include <malloc.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/paths.h"
#include "base/scope_exit.h"
#include "pluginsdk/stdio_stream.h"

namespace pluginsdk {

// The static is built once, on first use, and lives until the program ends, so the returned
// reference stays valid. It is the last fallback in resolveCapsWanted.
const std::vector<std::string>& defaultCapabilities() {
  static const std::vector<std::string> caps = {
      "tool.register", "tool.unregister", "hook.register", "hook.unregister", "perception.emit",
      "perception.route", "transmission.send", "memory.episodic.recall", "memory.episodic.search",
      "memory.episodic.store", "memory.cognitive.search", "memory.cognitive.add", "memory.cognitive.reinforce",
      "memory.sensory.push", "memory.sensory.check", "memory.users.resolve", "memory.users.set_name",
      "memory.users.link_identity", "llm.complete", "llm.stream", "event.publish", "event.subscribe",
      "event.unsubscribe", "agent.event.subscribe", "agent.event.unsubscribe", "system.ping", "system.log",
      "chain.state.get", "chain.nodes.list", "chain.node.append", "chain.child.create", "secret.get",
      "plugin.config.update", "plugin.storage.get", "plugin.storage.put", "plugin.storage.delete",
      "plugin.storage.list", "routing.bind", "routing.resolve", "routing.unbind", "routing.list", "chain.close",
      "chain.archive", "chain.delete", "skill.list", "skill.get", "skill.active.list", "skill.install",
      "skill.delete", "skill.activate", "skill.deactivate", "resource.list", "resource.read"};
  return caps;
}

base::TaskGroupOptions defaultTaskOptions() {
  base::TaskGroupOptions options;
  options.maxThreads = 64;
  options.idleKeep = std::chrono::seconds(2);
  options.idleKept = 4;
  // What a burst of queued requests held is free again but stays with the
  // allocator, spread over the arenas of the threads that served it: hand
  // it back, so the process returns to its idle size.
  options.afterBurst = [] { ::malloc_trim(0); };
  return options;
}

std::shared_ptr<SDK> SDK::New(std::shared_ptr<Plugin> plugin) { return New(std::move(plugin), defaultTaskOptions()); }

std::shared_ptr<SDK> SDK::New(std::shared_ptr<Plugin> plugin, base::TaskGroupOptions tasks) {
  return std::shared_ptr<SDK>(new SDK(std::move(plugin), std::move(tasks)));
}

SDK::SDK(std::shared_ptr<Plugin> plugin, base::TaskGroupOptions tasks)
    : plugin_(std::move(plugin)),
      log_(base::processLogger().with("component", "pluginsdk").with("plugin", plugin_ ? plugin_->PluginID() : "")),
      tasks_(std::move(tasks)) {}

// Spawned tasks capture this, so they must have finished before the members go away.
SDK::~SDK() { tasks_.wait(); }

void SDK::SetCapsWanted(std::vector<std::string> caps) {
  std::lock_guard lock(mu_);
  capsWanted_ = std::move(caps);
}

// Returns a copy, as the other getters of guarded state do, so the caller holds no reference into
// data that another thread may change once mu_ is released.
std::vector<std::string> SDK::CapsGranted() const {
  std::lock_guard lock(mu_);
  return capsGranted_;
}

base::Json SDK::Config() const {
  std::lock_guard lock(mu_);
  return cfg_;
}

void SDK::SetConfig(const base::Json& config) {
  std::lock_guard lock(mu_);
  // Anything but an object is replaced by {}, so code that reads the config after this call can
  // count on an object.
  cfg_ = config.is_object() ? config : base::Json::object();
}

std::vector<std::string> SDK::registeredToolNames() const {
  std::lock_guard lock(mu_);
  return toolNames_;
}

std::vector<std::string> SDK::registeredHookIDs() const {
  std::lock_guard lock(mu_);
  return hookIDs_;
}

// The list from SetCapsWanted wins, then the environment variable, then the defaults. An empty
// list given to SetCapsWanted counts as not set.
std::vector<std::string> SDK::resolveCapsWanted() const {
  {
    std::lock_guard lock(mu_);
    if (!capsWanted_.empty()) return capsWanted_;
  }
  const char* env = std::getenv("VEXLIN_PLUGIN_CAPS");
  if (env != nullptr && *env != '\0') {
    std::vector<std::string> caps;
    std::string_view rest(env);
    // Splits at commas, trims each piece and drops empty ones: "tool.register, ,hook.register"
    // gives two entries. A value of just "," gives an empty list, which is returned as it is and
    // does not fall back to the defaults.
    for (;;) {
      size_t comma = rest.find(',');
      std::string piece = base::trimSpace(rest.substr(0, comma));
      if (!piece.empty()) caps.push_back(std::move(piece));
      // The last piece has no comma after it. substr(0, npos) above has already taken the whole
      // remainder, so the loop ends before the prefix is cut.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return caps;
  }
  return defaultCapabilities();
}

// The returned shared_ptr keeps the connection alive for the caller even if setConnection swaps in
// another one meanwhile.
std::shared_ptr<pluginbus::Conn> SDK::connection() const {
  std::shared_lock lock(connMu_);
  return conn_;
}

void SDK::setConnection(std::shared_ptr<pluginbus::Conn> conn) {
  std::unique_lock lock(connMu_);
  conn_ = std::move(conn);
}

base::ContextPtr SDK::serviceContext() const {
  std::lock_guard lock(mu_);
  return serviceCtx_;
}

void SDK::setEventHandler(const std::string& subscriptionID, EventHandler handler) {
  std::lock_guard lock(mu_);
  // A second handler for the same subscription replaces the first.
  eventHandlers_[subscriptionID] = std::move(handler);
}

void SDK::removeEventHandler(const std::string& subscriptionID) {
  std::lock_guard lock(mu_);
  eventHandlers_.erase(subscriptionID);
}

base::WithError<std::optional<pluginbus::Envelope>> SDK::callHost(const base::ContextPtr& ctx, std::string_view method,
                                                                  const base::Json& params,
                                                                  std::chrono::nanoseconds timeout) {
  return hostCall(ctx, method, params, timeout, nullptr);
}

base::WithError<std::optional<pluginbus::Envelope>> SDK::hostCall(const base::ContextPtr& ctx, std::string_view method,
                                                                  const base::Json& params,
                                                                  std::chrono::nanoseconds timeout,
                                                                  pluginbus::StreamHandler onStream) {
  // The connection is copied out first, so connMu_ is not held while the call waits for the host.
  // Before ServeRW has set a connection, calls fail at once with the closed error.
  auto conn = connection();
  if (!conn) return {std::nullopt, pluginbus::connectionClosedError()};
  return conn->CallStream(ctx, method, params, timeout, std::move(onStream));
}

// Needs the connection set and a reader running, because the answer comes back over the same
// stream. The plug-in's id also serves as its name.
base::Error SDK::hello(const base::ContextPtr& ctx) {
  pluginbus::HelloRequest req;
  req.PluginID = plugin_->PluginID();
  req.Name = req.PluginID;
  req.ProtocolVersion = 1;
  req.CapsWanted = resolveCapsWanted();
  auto params = base::recordJson(req);
  if (!params.ok()) return base::wrap(params.error(), "system.hello");
  auto answer = callHost(ctx, "system.hello", *params);
  if (answer.error) return base::wrap(answer.error, "system.hello");
  pluginbus::HelloResponse resp;
  // An answer without a result is accepted; resp then keeps its default values, and those are what
  // gets stored as granted.
  if (answer.value && answer.value->Result) {
    auto decoded = pluginbus::helloResponseFromJson(*answer.value->Result);
    if (!decoded.ok()) return base::wrap(decoded.error(), "decode hello");
    resp = std::move(*decoded);
  }
  // The grants go to the connection as well as to capsGranted_, which serves CapsGranted().
  if (auto conn = connection()) conn->SetCapsGranted(resp.CapsGranted);
  std::lock_guard lock(mu_);
  capsGranted_ = resp.CapsGranted;
  return {};
}

base::Error SDK::ServeRW(const base::ContextPtr& ctx, std::shared_ptr<pluginbus::ByteStream> rw) {
  if (!rw) return base::Error::make("nil plugin connection");
  auto service = base::withCancel(ctx);
  {
    std::lock_guard lock(mu_);
    rw_ = rw;
    serviceCtx_ = service.ctx;
    serviceCancel_ = service.cancel;
  }
  base::ScopeExit cancelOnExit([cancel = service.cancel] { cancel(); });

  auto conn = std::make_shared<pluginbus::Conn>("sdk-" + plugin_->PluginID(), rw, [this](pluginbus::Envelope env) {
    handleIncoming(std::move(env));
  });
  conn->SetPluginID(plugin_->PluginID());
  setConnection(conn);

  // Reading raises `readingEnded` when it stops. Whichever task reads at the
  // time stops once reading is interrupted; waiting for the group waits for
  // it, for the requests still running and for every thread.
  auto readingEnded = base::withCancel(base::background());
  if (base::Error err = tasks_.spawn([this, reading = std::make_shared<const Reading>(Reading{conn, readingEnded.cancel})] {
        readTurn(reading);
      })) {
    conn->Close().ignore();
    return base::wrap(err, "read from host");
  }
  base::ScopeExit stopReading([this, &stream = *rw] {
    stream.interruptRead();
    tasks_.wait();
  });

  if (base::Error err = hello(service.ctx)) {
    conn->Close().ignore();
    service.cancel();
    return err;
  }

  // Serving lasts until the outer context ends or reading stops; the
  // service context ending (shutdown after an unload) does not end it.
  {
    std::mutex mu;
    std::condition_variable cv;
    auto wake = [&] {
      std::lock_guard lock(mu);
      cv.notify_all();
    };
    base::DoneRegistration outer = ctx->onDone(wake);
    base::DoneRegistration reading = readingEnded.ctx->onDone(wake);
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ctx->done() || readingEnded.ctx->done(); });
  }
  shutdown(base::background());
  // Requests still running were cancelled by the shutdown; stopping reading
  // waits for them, so their answers go out (or fail) before serving returns.
  return {};
}

// call_once runs the body a single time, and a second caller blocks until the first is done. Code
// that runs inside it, such as OnUnload, must therefore not call shutdown itself.
void SDK::shutdown(const base::ContextPtr& ctx) {
  std::call_once(stopOnce_, [&] {
    // Hooks and tools are withdrawn while the connection is still open. The test for empty
    // matters, because UnregisterHooks takes an empty list to mean all hooks. Failures are ignored
    // so that the rest of the teardown still runs.
    if (auto ids = registeredHookIDs(); !ids.empty()) UnregisterHooks(ctx, ids).ignore();
    if (auto names = registeredToolNames(); !names.empty()) UnregisterTools(ctx, names).ignore();
    std::unordered_map<std::string, std::function<void()>> running;
    {
      std::lock_guard lock(mu_);
      // The map is emptied under the lock and the cancel functions run after it is released, so
      // they are free to take mu_.
      running.swap(running_);
    }
    for (auto& [id, cancel] : running) cancel();
    // Plug-ins that do not implement PTPlugin give a null pointer here and are skipped.
    if (auto* pt = dynamic_cast<PTPlugin*>(plugin_.get())) pt->StopPerception(ctx).ignore();
    plugin_->OnUnload(ctx).ignore();
    std::function<void()> serviceCancel;
    std::shared_ptr<pluginbus::ByteStream> rw;
    {
      std::lock_guard lock(mu_);
      serviceCancel = serviceCancel_;
      rw = rw_;
    }
    // The context is cancelled after OnUnload, so the plug-in unloads with its service context not
    // yet cancelled from here. It is empty if serving never started.
    if (serviceCancel) serviceCancel();
    if (auto conn = connection()) conn->Close().ignore();
    if (rw) rw->close().ignore();
  });
}

base::Error SDK::ServeStdio(const base::ContextPtr& ctx) { return ServeRW(ctx, std::make_shared<StdioStream>()); }

base::Error SDK::ServeConn(const base::ContextPtr& ctx, int socketFd) {
  // Descriptors are zero or above, so a negative one is treated like a missing connection. The
  // same socket serves for reading and writing.
  if (socketFd < 0) return base::Error::make("nil plugin connection");
  return ServeRW(ctx, std::make_shared<pluginbus::FdStream>(socketFd, socketFd, true));
}

namespace {

base::Result<int> dialUnix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The comparison is >= to leave room for the terminating zero, which the zeroed struct supplies.
  // With the 108-byte sun_path of Linux, a path of 107 bytes fits and one of 108 is refused.
  if (path.size() >= sizeof addr.sun_path) return base::errorf("dial unix {}: path too long", path);
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::errorf("socket: {}", std::strerror(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // close may overwrite errno, so the reason for the failed connect is saved first.
    int saved = errno;
    ::close(fd);
    return base::errorf("dial unix {}: connect: {}", path, std::strerror(saved));
  }
  return fd;
}

base::Result<int> dialTCP(const std::string& hostPort) {
  // The last colon separates the port, because an IPv6 host contains colons of its own:
  // "[::1]:9000" splits into "[::1]" and "9000", and the brackets are stripped below, leaving
  // "::1".
  size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) return base::errorf("dial tcp {}: missing port in address", hostPort);
  std::string host = hostPort.substr(0, colon);
  std::string port = hostPort.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // With an empty host, as in ":9000", the null node makes getaddrinfo return the loopback
  // address.
  int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) return base::errorf("dial tcp {}: {}", hostPort, ::gai_strerror(rc));
  std::string lastError = "no addresses";
  int result = -1;
  // Addresses are tried in the order given until one connects. A failure is just remembered, so
  // the final error tells the reason of the last attempt.
  for (addrinfo* ai = found; ai != nullptr && result < 0; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = std::strerror(errno);
      continue;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      result = fd;
    } else {
      lastError = std::strerror(errno);
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (result < 0) return base::errorf("dial tcp {}: connect: {}", hostPort, lastError);
  return result;
}

}  // namespace

base::Error SDK::Serve(const base::ContextPtr& ctx) {
  const char* env = std::getenv("VEXLIN_PLUGIN_ADDR");
  std::string addr = env != nullptr ? env : "";
  if (addr.empty()) addr = "unix:/run/vexlin/" + plugin_->PluginID() + ".sock";
  // The scheme is cut off before dialling: "unix:/run/a.sock" dials "/run/a.sock" and
  // "tcp:localhost:9000" dials "localhost:9000". An address with neither prefix is taken as a
  // socket path.
  base::Result<int> fd = addr.rfind("unix:", 0) == 0  ? dialUnix(addr.substr(5))
                         : addr.rfind("tcp:", 0) == 0 ? dialTCP(addr.substr(4))
                                                      : dialUnix(addr);
  if (!fd.ok()) return base::wrap(fd.error(), "dial runtime " + addr);
  // The context may end while the dial blocks. No stream owns the descriptor yet, so it has to be
  // closed here.
  if (ctx->done()) {
    ::close(*fd);
    return base::wrap(ctx->err(), "dial runtime " + addr);
  }
  log_.info("pluginsdk.connected", {{"addr", addr}});
  return ServeConn(ctx, *fd);
}

// --- host calls ---

base::Error SDK::RegisterTools(const base::ContextPtr& ctx, const std::vector<ToolDef>& tools) {
  // An empty list succeeds without asking the host and leaves the remembered names alone.
  if (tools.empty()) return {};
  base::Json list = base::Json::array();
  for (const auto& t : tools) {
    auto g = base::recordJson(t);
    // All tools are encoded before the call, so one that fails to encode means that none is sent.
    if (!g.ok()) return base::wrap(g.error(), "register tools");
    list.push_back(std::move(*g));
  }
  auto answer = callHost(ctx, "tool.register", base::Json::object({{"tools", std::move(list)}}));
  if (answer.error) return base::wrap(answer.error, "register tools");
  std::vector<std::string> names;
  for (const auto& t : tools) {
    if (!t.Name.empty()) names.push_back(t.Name);
  }
  std::lock_guard lock(mu_);
  // Runs after the host has accepted, and replaces the earlier names: registering a and b, then c,
  // leaves just c. RegisterHooks merges instead.
  toolNames_ = std::move(names);
  return {};
}

base::Error SDK::RegisterHooks(const base::ContextPtr& ctx, const std::vector<HookDefinition>& hooks) {
  if (hooks.empty()) return {};
  base::Json list = base::Json::array();
  for (const auto& h : hooks) {
    auto g = base::recordJson(h);
    if (!g.ok()) return base::wrap(g.error(), "register hooks");
    list.push_back(std::move(*g));
  }
  auto answer = callHost(ctx, "hook.register", base::Json::object({{"hooks", std::move(list)}}));
  if (answer.error) return base::wrap(answer.error, "register hooks");
  std::lock_guard lock(mu_);
  for (const auto& h : hooks) {
    if (h.ID.empty()) continue;
    // Ids already known are not added again, so registering h1, then h1 and h2, leaves h1 and h2
    // in that order.
    if (std::find(hookIDs_.begin(), hookIDs_.end(), h.ID) == hookIDs_.end()) hookIDs_.push_back(h.ID);
  }
  return {};
}

namespace {

base::Json stringArray(const std::vector<std::string>& items) {
  base::Json list = base::Json::array();
  for (const auto& s : items) list.push_back(s);
  return list;
}

void removeAll(std::vector<std::string>& from, const std::vector<std::string>& gone) {
  // Names that are not in the list have no effect.
  std::erase_if(from, [&](const std::string& s) { return std::find(gone.begin(), gone.end(), s) != gone.end(); });
}

}  // namespace

base::Error SDK::UnregisterTools(const base::ContextPtr& ctx, const std::vector<std::string>& names) {
  // Unlike UnregisterHooks, an empty list here does nothing and makes no call.
  if (names.empty()) return {};
  auto answer = callHost(ctx, "tool.unregister", base::Json::object({{"names", stringArray(names)}}));
  if (answer.error) return base::wrap(answer.error, "unregister tools");
  std::lock_guard lock(mu_);
  removeAll(toolNames_, names);
  return {};
}

base::Error SDK::UnregisterHooks(const base::ContextPtr& ctx, const std::vector<std::string>& ids) {
  // An empty list is sent too. Once the host accepts it, the remembered ids are all cleared below.
  auto answer = callHost(ctx, "hook.unregister", base::Json::object({{"ids", stringArray(ids)}}));
  if (answer.error) return base::wrap(answer.error, "unregister hooks");
  std::lock_guard lock(mu_);
  if (ids.empty()) {
    hookIDs_.clear();
  } else {
    removeAll(hookIDs_, ids);
  }
  return {};
}

base::Error SDK::EmitPerception(const base::ContextPtr& ctx, const base::Json& message) {
  // The host's answer is dropped; the caller learns just whether the call failed, and the error is
  // passed on without a prefix.
  return callHost(ctx, "perception.emit", base::Json::object({{"message", message}})).error;
}

base::Error SDK::RoutePerception(const base::ContextPtr& ctx, const base::Json& message,
                                 const std::string& targetChainID) {
  return callHost(ctx, "perception.route", base::Json::object({{"message", message}, {"target_chain_id", targetChainID}}))
      .error;
}

}  // namespace pluginsdk
