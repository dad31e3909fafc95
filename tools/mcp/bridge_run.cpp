// The bridge's sequence and the exit status it ends with.
#include "mcp/bridge_run.h"

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/scope_exit.h"
#include "mcp/line_reader.h"
#include "mcp/line_writer.h"
#include "mcp/mcp_server.h"
#include "mcp/plugin_link.h"
#include "mcp/tool_schema.h"
#include "pluginbus/frame.h"

namespace mcp {
namespace {

constexpr int exitOk = 0;
constexpr int exitPluginFailed = 1;
constexpr int exitInterrupted = 130;

// Hands perceptions to the server while there is one: they can arrive
// while the plug-in loads, before the server exists, and until the
// plug-in is stopped.
class PerceptionRelay {
 public:
  void attach(McpServer* server) {
    std::lock_guard lock(mu_);
    server_ = server;
  }
  void forward(const base::Json& params) {
    std::lock_guard lock(mu_);
    if (server_ != nullptr) server_->notifyPerception(params);
  }

 private:
  std::mutex mu_;
  McpServer* server_ = nullptr;
};

}  // namespace

int runBridge(const BridgeOptions& options, int inFd, int outFd, const base::ContextPtr& soft,
              const base::ContextPtr& hard) {
  const base::Logger log = base::processLogger().with("component", "mcp");
  LinkSettings linkSettings;
  linkSettings.command = {options.plugin};
  linkSettings.loadConfig = bridgeLoadConfig(options);
  linkSettings.verbose = options.verbose;
  linkSettings.exitBound = options.exitTimeout;

  PerceptionRelay relay;
  auto link = PluginLink::start(std::move(linkSettings), [&relay](const base::Json& params) { relay.forward(params); });
  if (!link.ok()) {
    log.error("mcp.plugin_failed", {{"plugin", options.plugin}, {"err", link.error().text()}});
    return exitPluginFailed;
  }
  PluginLink& plugin = **link;
  ToolCatalogue catalogue = mcpTools(plugin.toolDefinitions());
  for (const std::string& reason : catalogue.rejected) log.warn("mcp.tool_left_out", {{"err", reason}});
  log.info("mcp.ready", {{"plugin", options.plugin},
                         {"workspace", options.workspace},
                         {"tools", std::to_string(catalogue.tools.size())}});

  LineWriter writer(outFd);
  ServerSettings serverSettings;
  serverSettings.version = std::string(bridgeVersion);
  serverSettings.maxOutputBytes = options.maxOutputBytes;
  serverSettings.maxLineBytes = pluginbus::maxFrameBytes;
  McpServer server(serverSettings, std::move(catalogue.tools), plugin,
                   [&writer](const std::string& line) { writer.write(line); });
  relay.attach(&server);

  // Reading ends with the input, a first signal, or the plug-in's end.
  LineReader reader(inFd, serverSettings.maxLineBytes);
  base::DoneRegistration onSignal = soft->onDone([&reader] { reader.interrupt(); });
  std::thread watcher([&plugin, &reader] {
    plugin.waitGone();
    reader.interrupt();
  });
  base::ScopeExit joinWatcher([&] {
    if (watcher.joinable()) watcher.join();
  });

  server.serve(reader);

  const bool died = static_cast<bool>(plugin.gone());
  const bool interrupted = !died && soft->done();
  if (died) log.error("mcp.plugin_ended", {{"plugin", options.plugin}});
  server.finishCalls(died ? "developer-tools ended" : "the server is shutting down");
  relay.attach(nullptr);
  const PluginLink::Ending ending = plugin.stop(hard);
  watcher.join();
  log.info("mcp.stopped", {{"plugin", options.plugin},
                           {"status", ending.status.describe()},
                           {"killed", ending.killed ? "true" : "false"}});
  if (died || ending.killed || !ending.status.success()) return exitPluginFailed;
  return interrupted ? exitInterrupted : exitOk;
}

}  // namespace mcp
