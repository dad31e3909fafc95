// The plug-in interfaces the SDK serves. A plug-in object offers `Plugin`
// and any of the others; the SDK asks at run time (dynamic_cast) which.
// Configuration and argument objects are string-keyed maps of generic JSON
// values (base::Json objects).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "pluginsdk/records.h"

namespace pluginsdk {

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual base::Error OnLoad(const base::ContextPtr& ctx, const base::Json& config) = 0;
  virtual base::Error OnUnload(const base::ContextPtr& ctx) = 0;
  virtual std::string PluginID() const = 0;
};

// A tool returns a result, an error, both, or neither (nullopt and no error).
using ToolOutcome = base::WithError<std::optional<ToolResult>>;
using HookOutcome = base::WithError<HookDecision>;
using SendOutcome = base::WithError<std::optional<SendResult>>;

class ToolPlugin : public virtual Plugin {
 public:
  virtual ToolOutcome Execute(const base::ContextPtr& ctx, const std::string& name, const base::Json& args) = 0;
  virtual std::vector<ToolDef> GetTools() const = 0;
};

class HookPlugin : public virtual Plugin {
 public:
  virtual HookOutcome ExecuteHook(const base::ContextPtr& ctx, const std::string& id, const HookEvent& event) = 0;
  virtual std::vector<HookDefinition> GetHooks() const = 0;
};

// Sends one perception message to the host.
using EmitFunc = std::function<void(const base::Json& message)>;

class PTPlugin : public virtual Plugin {
 public:
  virtual std::string PlatformName() const = 0;
  virtual SendOutcome SendMessage(const base::ContextPtr& ctx, const TransmissionTarget& target,
                                  const UnifiedMessage& message) = 0;
  virtual base::Error StartPerception(const base::ContextPtr& ctx, EmitFunc emit) = 0;
  virtual base::Error StopPerception(const base::ContextPtr& ctx) = 0;
};

class Configurable : public virtual Plugin {
 public:
  virtual base::Error OnConfigUpdate(const base::ContextPtr& ctx, const base::Json& config) = 0;
};

using ToolHandler = std::function<ToolOutcome(const base::ContextPtr& ctx, const base::Json& args)>;
using HookHandler = std::function<HookOutcome(const base::ContextPtr& ctx, const HookEvent& event)>;

struct Tool {
  ToolDef Definition;
  ToolHandler Handler;
};

}  // namespace pluginsdk
