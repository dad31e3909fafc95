// ToolPluginBase: the registry of tools and hooks a plug-in offers. Tools and
// hooks are registered with a handler, listed for the host in order of first
// registration, and executed by exact name or id.
//
// Thread safety: every operation may be called from any thread. One
// reader-writer lock (separate from the base plug-in's) guards the registry;
// handlers run outside it, so they may run concurrently and may themselves
// add or remove tools and hooks.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pluginsdk/base_plugin.h"
#include "pluginsdk/plugin.h"

namespace pluginsdk {

// Trims white space and gives the short forms "pre_execute", "post_execute"
// and "failure" their "tool." prefix; other text comes back trimmed.
HookType normalizeHookType(std::string_view type);

class ToolPluginBase : public BasePlugin, public ToolPlugin, public HookPlugin {
 public:
  // Adds each tool with AddTool in list order; refused ones are skipped.
  explicit ToolPluginBase(std::string id, const std::vector<Tool>& tools = {});

  // Registers a tool under its exact name, replacing an earlier one of the
  // same name in its place.
  base::Error AddTool(const ToolDef& def, ToolHandler handler);
  // Registers a hook under its trimmed id with its trimmed tool name and
  // normalised type, replacing an earlier one of the same id in its place.
  base::Error AddHook(const HookDefinition& def, HookHandler handler);
  // Whether a hook with the trimmed id was registered and is now removed.
  bool RemoveHook(std::string_view id);

  std::vector<ToolDef> GetTools() const override;
  std::vector<HookDefinition> GetHooks() const override;

  // An unknown tool is a failed result ("unknown tool: <name>"), not an
  // error; otherwise whatever the handler returns.
  ToolOutcome Execute(const base::ContextPtr& ctx, const std::string& name, const base::Json& args) override;
  // An unknown id (looked up untrimmed) fails with "unknown hook: <id>".
  HookOutcome ExecuteHook(const base::ContextPtr& ctx, const std::string& id, const HookEvent& event) override;

 private:
  mutable std::shared_mutex mu_;
  // All guarded by mu_. order_ holds exactly the keys of tools_, hookOrder_
  // exactly those of hooks_ and hookDefs_, each once.
  std::unordered_map<std::string, Tool> tools_;
  std::vector<std::string> order_;
  std::unordered_map<std::string, HookHandler> hooks_;
  std::unordered_map<std::string, HookDefinition> hookDefs_;
  std::vector<std::string> hookOrder_;
};

// A registry with the given id, an empty configuration and the given tools.
std::shared_ptr<ToolPluginBase> NewToolPlugin(std::string id, const std::vector<Tool>& tools = {});

}  // namespace pluginsdk
