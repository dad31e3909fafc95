// The tool and hook registry: registration checks, ordered listings and
// execution by name or id.
#include "pluginsdk/tool_plugin_base.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "base/paths.h"

namespace pluginsdk {

// Only the exact short forms are mapped, so a type that is already prefixed, unknown or empty
// comes back merely trimmed; refusing it is left to AddHook. For example, " post_execute " becomes
// "tool.post_execute".
HookType normalizeHookType(std::string_view type) {
  std::string trimmed = base::trimSpace(type);
  if (trimmed == "pre_execute") return std::string(hooktypes::preExecute);
  if (trimmed == "post_execute") return std::string(hooktypes::postExecute);
  if (trimmed == "failure") return std::string(hooktypes::failure);
  return trimmed;
}

ToolPluginBase::ToolPluginBase(std::string id, const std::vector<Tool>& tools) : BasePlugin(std::move(id)) {
  for (const auto& tool : tools) AddTool(tool.Definition, tool.Handler).ignore();
}

base::Error ToolPluginBase::AddTool(const ToolDef& def, ToolHandler handler) {
  if (def.Name.empty()) return base::Error::make("tool name is required");
  if (!handler) return base::errorf("tool {} handler is nil", base::quote(def.Name));
  // Locals die in reverse order, so this one must stay declared before the lock. Destroying a
  // handler also destroys what it captured, and such a destructor could call back into the
  // registry and block on mu_.
  Tool replaced;  // destroyed after the lock is released
  std::unique_lock lock(mu_);
  // try_emplace leaves an existing entry alone, so only a new name joins order_. Adding a, b and
  // then a again lists a, b, with the second a's definition and handler.
  auto [it, inserted] = tools_.try_emplace(def.Name);
  if (inserted) order_.push_back(def.Name);
  replaced = std::exchange(it->second, Tool{def, std::move(handler)});
  return {};
}

base::Error ToolPluginBase::AddHook(const HookDefinition& def, HookHandler handler) {
  HookDefinition stored = def;
  stored.ID = base::trimSpace(def.ID);
  stored.ToolName = base::trimSpace(def.ToolName);
  stored.Type = normalizeHookType(def.Type);
  if (stored.ID.empty()) return base::Error::make("hook id is required");
  if (stored.ToolName.empty()) return base::errorf("hook {} tool name is required", base::quote(stored.ID));
  if (stored.Type != hooktypes::preExecute && stored.Type != hooktypes::postExecute && stored.Type != hooktypes::failure) {
    return base::errorf("hook {} type {} is not supported", base::quote(stored.ID), base::quote(stored.Type));
  }
  if (stored.Type == hooktypes::preExecute && stored.Async) {
    return base::errorf("hook {}: tool.pre_execute must be synchronous", base::quote(stored.ID));
  }
  if (!handler) return base::errorf("hook {} handler is nil", base::quote(stored.ID));

  HookHandler replaced;  // destroyed after the lock is released
  std::unique_lock lock(mu_);
  // This test must come before hooks_[stored.ID] below, which creates the entry and would make
  // every id look known.
  if (!hooks_.contains(stored.ID)) hookOrder_.push_back(stored.ID);
  replaced = std::exchange(hooks_[stored.ID], std::move(handler));
  // std::move only casts here; the key is looked up before the assignment empties stored. Nothing
  // may read stored after this line.
  hookDefs_[stored.ID] = std::move(stored);
  return {};
}

bool ToolPluginBase::RemoveHook(std::string_view id) {
  const std::string key = base::trimSpace(id);
  HookHandler removed;  // destroyed after the lock is released
  std::unique_lock lock(mu_);
  auto it = hooks_.find(key);
  if (it == hooks_.end()) return false;
  removed = std::move(it->second);
  hooks_.erase(it);
  hookDefs_.erase(key);
  // find cannot miss, because hookOrder_ holds each key of hooks_ once; erasing end() would be
  // undefined.
  hookOrder_.erase(std::find(hookOrder_.begin(), hookOrder_.end(), key));
  return true;
}

std::vector<ToolDef> ToolPluginBase::GetTools() const {
  std::shared_lock lock(mu_);
  std::vector<ToolDef> defs;
  defs.reserve(order_.size());
  // One shared lock covers the whole loop, so names and map agree and at() finds each name.
  for (const auto& name : order_) defs.push_back(tools_.at(name).Definition);
  return defs;
}

std::vector<HookDefinition> ToolPluginBase::GetHooks() const {
  std::shared_lock lock(mu_);
  std::vector<HookDefinition> defs;
  defs.reserve(hookOrder_.size());
  for (const auto& id : hookOrder_) defs.push_back(hookDefs_.at(id));
  return defs;
}

ToolOutcome ToolPluginBase::Execute(const base::ContextPtr& ctx, const std::string& name, const base::Json& args) {
  // The handler is copied under the lock and called after its release. A tool replaced meanwhile
  // therefore does not disturb a running call.
  ToolHandler handler;
  {
    std::shared_lock lock(mu_);
    if (auto it = tools_.find(name); it != tools_.end()) handler = it->second.Handler;
  }
  // AddTool refuses empty handlers, so an empty one here means that the name was not found.
  if (!handler) {
    ToolResult result;
    result.Error = "unknown tool: " + name;
    return {std::move(result), {}};
  }
  return handler(ctx, args);
}

HookOutcome ToolPluginBase::ExecuteHook(const base::ContextPtr& ctx, const std::string& id, const HookEvent& event) {
  HookHandler handler;
  {
    std::shared_lock lock(mu_);
    if (auto it = hooks_.find(id); it != hooks_.end()) handler = it->second;
  }
  // Unlike an unknown tool, an unknown hook is reported in the error part of the outcome, beside a
  // default decision.
  if (!handler) return {HookDecision{}, base::errorf("unknown hook: {}", id)};
  return handler(ctx, event);
}

std::shared_ptr<ToolPluginBase> NewToolPlugin(std::string id, const std::vector<Tool>& tools) {
  return std::make_shared<ToolPluginBase>(std::move(id), tools);
}

}  // namespace pluginsdk
