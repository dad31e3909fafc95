// Application host binding: hot hook registration, perceptions and serving
// over the standard streams.
#include "applicationsdk/application.h"

#include <algorithm>

#include "pluginsdk/stdio_stream.h"

namespace applicationsdk {

// Connects a plug-in to the SDK serving it and runs that SDK over standard input and output.
// ServeStdioUntilInputEnds has NewSDK create the SDK and hand it to a plug-in that implements
// HostSDKBinder, sets the wanted capabilities, then stays in ServeRW until serving ends.
// Application's hook and perception methods reach the host through hostSDK, so they fail until
// BindHostSDK has run.
const std::vector<std::string>& baseCapabilities() {
  static const std::vector<std::string> caps = {"tool.register",   "tool.unregister",  "hook.register", "hook.unregister",
                                                "perception.emit", "perception.route", "system.log",    "system.ping"};
  return caps;
}

Application::Application(std::string pluginID) : pluginsdk::ToolPluginBase(std::move(pluginID)) {}

void Application::BindHostSDK(const std::shared_ptr<pluginsdk::SDK>& sdk) {
  std::unique_lock lock(sdkMu_);
  sdk_ = sdk;
  bound_ = sdk != nullptr;
}

base::Result<std::shared_ptr<pluginsdk::SDK>> Application::hostSDK() const {
  std::shared_lock lock(sdkMu_);
  // The strong pointer keeps the SDK alive for the caller's request after the lock is released. An
  // SDK never bound and one already destroyed give the same error.
  auto sdk = sdk_.lock();
  if (!sdk) return base::Error::make("application SDK is not bound; use applicationsdk.NewSDK or ServeStdio");
  return sdk;
}

base::Error Application::RegisterHook(const base::ContextPtr& ctx, const pluginsdk::HookDefinition& def,
                                      pluginsdk::HookHandler handler) {
  // The handler is in place before the host learns of the hook, so an event sent right after
  // registration can find it. A failed local add never reaches the host.
  if (base::Error err = AddHook(def, std::move(handler))) return err;
  auto sdk = hostSDK();
  if (!sdk.ok()) return sdk.error();
  // The host gets the definition exactly as the caller passed it.
  return (*sdk)->RegisterHooks(ctx, {def});
}

base::Error Application::UnregisterHook(const base::ContextPtr& ctx, const std::string& id) {
  auto sdk = hostSDK();
  if (!sdk.ok()) return sdk.error();
  // When the host call fails, the local hook stays, so events the host still sends keep their
  // handler.
  if (base::Error err = (*sdk)->UnregisterHooks(ctx, {id})) return err;
  RemoveHook(id);
  return {};
}

base::Error Application::EmitPerception(const base::ContextPtr& ctx, const base::Json& message) {
  auto sdk = hostSDK();
  if (!sdk.ok()) return sdk.error();
  return (*sdk)->EmitPerception(ctx, message);
}

base::Error Application::RoutePerception(const base::ContextPtr& ctx, const base::Json& message,
                                         const std::string& targetChainID) {
  auto sdk = hostSDK();
  if (!sdk.ok()) return sdk.error();
  return (*sdk)->RoutePerception(ctx, message, targetChainID);
}

std::shared_ptr<pluginsdk::SDK> NewSDK(const std::shared_ptr<pluginsdk::Plugin>& plugin) {
  auto sdk = pluginsdk::SDK::New(plugin);
  if (auto* binder = dynamic_cast<HostSDKBinder*>(plugin.get())) binder->BindHostSDK(sdk);
  return sdk;
}

std::vector<std::string> applicationCapabilities(const std::vector<std::string>& extraCaps) {
  std::vector<std::string> caps;
  auto add = [&](const std::string& cap) {
    if (cap.empty() || std::find(caps.begin(), caps.end(), cap) != caps.end()) return;
    caps.push_back(cap);
  };
  // Base names go in first, so an extra repeating one is dropped: {"", "system.log", "x"} adds
  // only "x", giving nine names.
  for (const auto& c : baseCapabilities()) add(c);
  for (const auto& c : extraCaps) add(c);
  return caps;
}

base::Error ServeStdioWithCapabilities(const base::ContextPtr& ctx, const std::shared_ptr<pluginsdk::Plugin>& plugin,
                                       const std::vector<std::string>& extraCaps) {
  return ServeStdioUntilInputEnds(ctx, base::background(), plugin, extraCaps);
}

base::Error ServeStdioUntilInputEnds(const base::ContextPtr& ctx, const base::ContextPtr& endInput,
                                     const std::shared_ptr<pluginsdk::Plugin>& plugin,
                                     const std::vector<std::string>& extraCaps) {
  auto sdk = NewSDK(plugin);
  sdk->SetCapsWanted(applicationCapabilities(extraCaps));
  auto stdio = std::make_shared<pluginsdk::StdioStream>();
  // The registration must outlive ServeRW, since destroying it unregisters the callback. If
  // endInput has already ended, the callback runs here, before serving starts.
  base::DoneRegistration inputEnded = endInput->onDone([stdio] { stdio->interruptRead(); });
  return sdk->ServeRW(ctx, stdio);
}

}  // namespace applicationsdk
