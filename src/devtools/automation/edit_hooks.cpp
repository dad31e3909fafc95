// The post-edit hooks: their definitions, adding them at load, registering
// and unregistering them while running, and turning a hook event into a
// check of the edited file.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "base/paths.h"
#include "devtools/automation/edit_automation.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/setting_keys.h"
#include "devtools/diagnostics/diagnostic_run.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {
namespace {

// The checks an edit sets off: everything but the tests.
const std::vector<std::string>& editChecks() {
  static const std::vector<std::string> checks = {"format", "syntax", "type", "lint"};
  return checks;
}

pluginsdk::HookOutcome allow(std::optional<base::Json> metadata = std::nullopt) {
  pluginsdk::HookDecision decision;
  decision.Decision = "allow";
  decision.Metadata = std::move(metadata);
  return {std::move(decision), base::Error()};
}

// The edited file as an absolute path with symbolic links resolved, when it
// is a regular file inside the workspace.
std::optional<std::string> editedFileInside(const workspaceState& workspace, const std::string& edited) {
  const std::string joined = edited.starts_with("/") ? edited : base::joinPath(workspace.Root, edited);
  char resolved[PATH_MAX];
  if (::realpath(joined.c_str(), resolved) == nullptr) return std::nullopt;
  if (!base::pathWithin(workspace.Root, resolved)) return std::nullopt;
  struct stat st{};
  if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

const std::vector<editHookSpec>& editHookSpecs() {
  static const std::vector<editHookSpec> specs = {
      {"edit-file-check", "edit_file"},
      {"write-file-check", "write_file"},
      {"file-writer-check", "file_writer"},
  };
  return specs;
}

pluginsdk::HookDefinition editHookDefinition(const editHookSpec& spec, const std::string& mode) {
  return pluginsdk::HookDefinition{.ID = spec.id,
                                   .Type = std::string(pluginsdk::hooktypes::postExecute),
                                   .ToolName = spec.toolName,
                                   .Async = mode != "blocking",
                                   .Priority = 100,
                                   .TimeoutSeconds = 120,
                                   .OnTimeout = "allow",
                                   .OnError = "allow"};
}

namespace {

// The handler bound to the automation without keeping it alive: the
// registry that holds it may outlive the application's parts.
pluginsdk::HookHandler boundHandler(const std::shared_ptr<editAutomation>& automation) {
  return [weak = std::weak_ptr<editAutomation>(automation)](const base::ContextPtr& ctx,
                                                             const pluginsdk::HookEvent& event) {
    if (auto self = weak.lock()) return self->handleEditHook(ctx, event);
    return allow();
  };
}

}  // namespace

base::Error editAutomation::addInitialHooks(const loadedState& state) {
  auto store = state.currentStore();
  if (!store.ok()) return store.error();
  const std::string mode = readSetting(*store, settings::automationMode);
  for (const editHookSpec& spec : editHookSpecs()) {
    if (base::Error err = services_->addHook(editHookDefinition(spec, mode), boundHandler(shared_from_this()))) {
      return err;
    }
    std::lock_guard lock(hookMu_);
    registeredHooks_[spec.id] = true;
  }
  return {};
}

base::Error editAutomation::activateHooks(const base::ContextPtr& ctx, const loadedState& state) {
  auto workspace = state.currentWorkspace();
  if (!workspace.ok()) return workspace.error();
  auto store = state.currentStore();
  if (!store.ok()) return store.error();
  const std::string mode = readSetting(*store, settings::automationMode);
  for (const editHookSpec& spec : editHookSpecs()) {
    if (base::Error err =
            services_->registerHook(ctx, editHookDefinition(spec, mode), boundHandler(shared_from_this()))) {
      return err;
    }
    std::lock_guard lock(hookMu_);
    registeredHooks_[spec.id] = true;
  }
  return {};
}

base::Error editAutomation::deactivateHooks(const base::ContextPtr& ctx) {
  for (const editHookSpec& spec : editHookSpecs()) {
    bool registered = false;
    {
      std::lock_guard lock(hookMu_);
      auto found = registeredHooks_.find(spec.id);
      registered = found != registeredHooks_.end() && found->second;
    }
    if (registered) {
      if (base::Error err = services_->unregisterHook(ctx, spec.id)) return err;
    }
    std::lock_guard lock(hookMu_);
    registeredHooks_.erase(spec.id);
  }
  return {};
}

pluginsdk::HookOutcome editAutomation::handleEditHook(const base::ContextPtr& ctx, const pluginsdk::HookEvent& event) {
  std::shared_ptr<const loadedState> state = services_->snapshot();
  auto workspace = state->currentWorkspace();
  if (!workspace.ok()) return allow();
  std::optional<std::string> edited = editedPathFromEvent(event);
  if (!edited || edited->empty()) return allow();
  std::optional<std::string> path = editedFileInside(**workspace, *edited);
  if (!path) return allow();

  const std::string mode = readSetting(state->store, settings::automationMode);
  checkTrigger trigger{"vexlin_tool", "edit", payloadString(event.Payload, "call_id"),
                       payloadString(event.Payload, "node_id")};
  if (mode != "blocking") {
    if (std::optional<std::string> dropped =
            scheduleAutomaticCheck(*path, trigger, (*workspace)->ID, (*workspace)->Generation)) {
      return allow(base::Json::object({{"diagnostics", "dropped"}, {"reason", *dropped}}));
    }
    return allow(base::Json::object({{"diagnostics", "queued"}}));
  }
  trigger.toolName = payloadString(event.Payload, "tool_name");
  base::WithError<std::optional<base::Json>> ran =
      runDiagnosticsWork(ctx, *state, nullptr, **workspace, {*path}, editChecks());
  if (ran.value) publishDiagnosticPerception(ctx, *state, *ran.value, trigger);
  if (ran.error) return allow(base::Json::object({{"diagnostics_error", ran.error.text()}}));
  return allow(base::Json::object({{"diagnostics", "completed"}}));
}

std::optional<std::string> editedPathFromEvent(const pluginsdk::HookEvent& event) {
  if (!event.Payload || !event.Payload->is_object()) return std::nullopt;
  const base::Json& payload = *event.Payload;
  if (payload.contains("result") && payload["result"].is_object()) {
    const base::Json& result = payload["result"];
    if (result.contains("success") && result["success"].is_boolean() && !result["success"].get<bool>()) {
      return std::nullopt;
    }
    if (result.contains("data") && result["data"].is_object()) {
      std::string path = stringValue(result["data"], "path", "");
      if (!path.empty()) return path;
    }
  }
  if (!payloadString(event.Payload, "error").empty()) return std::nullopt;
  if (!payload.contains("args") || !payload["args"].is_object()) return std::nullopt;
  return stringValue(payload["args"], "path", "");
}

std::string payloadString(const std::optional<base::Json>& payload, std::string_view key) {
  if (!payload || !payload->is_object()) return "";
  const std::string name(key);
  if (!payload->contains(name) || (*payload)[name].is_null()) return "";
  std::string text = base::trimSpace(base::textForm((*payload)[name]));
  return text == "<nil>" ? "" : text;
}

}  // namespace devtools
