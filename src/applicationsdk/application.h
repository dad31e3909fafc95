// Applications: plug-ins the host starts as child processes and serves over
// their standard streams. An Application is the tool and hook registry plus
// a reference to the SDK serving it, which lets it register and unregister
// hooks with the host while running and send perceptions.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "pluginsdk/sdk.h"
#include "pluginsdk/tool_plugin_base.h"

namespace applicationsdk {

// The capabilities every application asks for, in order.
const std::vector<std::string>& baseCapabilities();

// Plug-ins that want to know the SDK serving them.
class HostSDKBinder {
 public:
  virtual ~HostSDKBinder() = default;
  virtual void BindHostSDK(const std::shared_ptr<pluginsdk::SDK>& sdk) = 0;
};

class Application : public pluginsdk::ToolPluginBase, public HostSDKBinder {
 public:
  explicit Application(std::string pluginID);

  void BindHostSDK(const std::shared_ptr<pluginsdk::SDK>& sdk) override;

  // Adds the hook locally, then registers it with the host.
  base::Error RegisterHook(const base::ContextPtr& ctx, const pluginsdk::HookDefinition& def,
                           pluginsdk::HookHandler handler);
  // Unregisters the hook with the host, then removes it locally.
  base::Error UnregisterHook(const base::ContextPtr& ctx, const std::string& id);
  base::Error EmitPerception(const base::ContextPtr& ctx, const base::Json& message);
  base::Error RoutePerception(const base::ContextPtr& ctx, const base::Json& message, const std::string& targetChainID);

  // The bound SDK, or "application SDK is not bound; ...".
  base::Result<std::shared_ptr<pluginsdk::SDK>> hostSDK() const;

 private:
  mutable std::shared_mutex sdkMu_;
  // Weak: the SDK owns the plug-in, and serving keeps the SDK alive.
  std::weak_ptr<pluginsdk::SDK> sdk_;
  bool bound_ = false;
};

// Creates the SDK for a plug-in and binds it when the plug-in wants that.
std::shared_ptr<pluginsdk::SDK> NewSDK(const std::shared_ptr<pluginsdk::Plugin>& plugin);

// Serves the plug-in over standard input and output, asking for the base
// capabilities followed by the extra ones (first occurrence kept, empty names
// dropped). Returns when serving ends.
base::Error ServeStdioWithCapabilities(const base::ContextPtr& ctx, const std::shared_ptr<pluginsdk::Plugin>& plugin,
                                       const std::vector<std::string>& extraCaps);

// As ServeStdioWithCapabilities; in addition, once `endInput` ends, reading
// standard input stops as though the host had closed it, so serving winds
// down the same way: the plug-in unloads, running requests are cancelled
// and their answers sent, and serving returns without an error.
base::Error ServeStdioUntilInputEnds(const base::ContextPtr& ctx, const base::ContextPtr& endInput,
                                     const std::shared_ptr<pluginsdk::Plugin>& plugin,
                                     const std::vector<std::string>& extraCaps);

// The wanted list ServeStdioWithCapabilities sets (exposed for tests).
std::vector<std::string> applicationCapabilities(const std::vector<std::string>& extraCaps);

}  // namespace applicationsdk
