// The developer-tools process behind the bridge, driven with the host
// program's pieces: started in a process group of its own, answered as its
// host (handshake, registrations, perceptions), loaded with the load
// configuration, called, and at the end unloaded and stopped: its input is
// closed, it gets a bounded time to exit, then its whole group is killed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/log.h"
#include "base/result.h"
#include "host/child_process.h"
#include "host/console.h"
#include "host/host_session.h"
#include "mcp/tool_backend.h"

namespace mcp {

struct LinkSettings {
  std::vector<std::string> command;  // the plug-in executable and its arguments
  base::Json loadConfig = base::Json::object();
  bool verbose = false;  // trace every envelope on standard error
  std::chrono::nanoseconds handshakeBound = std::chrono::seconds(30);
  std::chrono::nanoseconds loadBound = std::chrono::seconds(120);
  std::chrono::nanoseconds unloadBound = std::chrono::seconds(5);
  std::chrono::nanoseconds exitBound = std::chrono::seconds(3);
  std::chrono::seconds followInterval{1};  // longest "manage_job" wait per poll
};

class PluginLink final : public ToolBackend {
 public:
  // Starts the plug-in, waits for its handshake and loads it. `onPerception`
  // receives every perception from then on (on a task of the session). A
  // failure leaves nothing running and says what went wrong.
  static base::Result<std::unique_ptr<PluginLink>> start(LinkSettings settings,
                                                         std::function<void(const base::Json&)> onPerception);
  ~PluginLink() override;
  PluginLink(const PluginLink&) = delete;
  PluginLink& operator=(const PluginLink&) = delete;

  // The "tools" definitions of the load answer.
  const base::Json& toolDefinitions() const { return tools_; }

  AbandonFunc startTool(const std::string& name, const base::Json& args, ToolAnswer onAnswer) override;
  base::WithError<base::Json> followJob(const base::ContextPtr& ctx, base::Json snapshot,
                                        const SnapshotObserver& onSnapshot) override;
  void cancelJob(const std::string& jobID) override;
  base::Error gone() const override;

  // Waits until the plug-in's output ends (it died, or stop() ran).
  void waitGone();

  // Unloads the plug-in unless it has gone, closes its input, waits the exit
  // bound, then kills its group; ending `hurry` skips to the kill. Returns
  // how it ended and whether it had to be killed. Runs once.
  struct Ending {
    host::ExitStatus status;
    bool killed = false;
  };
  Ending stop(const base::ContextPtr& hurry);

 private:
  PluginLink(LinkSettings settings, std::unique_ptr<host::ChildProcess> child, int consoleFd);
  base::Error handshakeAndLoad();

  const LinkSettings settings_;
  base::Logger log_;
  std::unique_ptr<host::ChildProcess> child_;
  int consoleFd_;                    // where the session's own console goes
  std::unique_ptr<host::Console> console_;
  std::unique_ptr<host::HostSession> session_;
  base::Json tools_ = base::Json::array();
  std::optional<Ending> ending_;
};

}  // namespace mcp
