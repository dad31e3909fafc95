// The base every plug-in builds on: it keeps the plug-in id and the last
// configuration the host gave it.
#pragma once

#include <shared_mutex>
#include <string>

#include "pluginsdk/plugin.h"

namespace pluginsdk {

class BasePlugin : public virtual Plugin {
 public:
  explicit BasePlugin(std::string id = {});

  // Read without a lock: set it before the plug-in is served.
  std::string ID;

  std::string PluginID() const override;
  // Stores the configuration and succeeds.
  base::Error OnLoad(const base::ContextPtr& ctx, const base::Json& config) override;
  // Succeeds and does nothing.
  base::Error OnUnload(const base::ContextPtr& ctx) override;

  // Stores a copy; anything but an object is stored as an empty object.
  void SetConfig(const base::Json& config);
  // A copy of the stored configuration; an empty object before any.
  base::Json Config() const;

 private:
  mutable std::shared_mutex mu_;
  base::Json config_ = base::Json::object();  // guarded by mu_
};

}  // namespace pluginsdk
