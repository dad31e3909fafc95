// Plug-in id and configuration storage shared by every plug-in.
#include "pluginsdk/base_plugin.h"

#include <mutex>
#include <utility>

namespace pluginsdk {

BasePlugin::BasePlugin(std::string id) : ID(std::move(id)) {}

std::string BasePlugin::PluginID() const { return ID; }

base::Error BasePlugin::OnLoad(const base::ContextPtr& /*ctx*/, const base::Json& config) {
  SetConfig(config);
  return {};
}

base::Error BasePlugin::OnUnload(const base::ContextPtr& /*ctx*/) { return {}; }

void BasePlugin::SetConfig(const base::Json& config) {
  // Copied before and the old value freed after the lock, so readers wait
  // only for the swap.
  base::Json copy = config.is_object() ? config : base::Json::object();
  std::unique_lock lock(mu_);
  config_.swap(copy);
}

base::Json BasePlugin::Config() const {
  std::shared_lock lock(mu_);
  return config_;
}

}  // namespace pluginsdk
