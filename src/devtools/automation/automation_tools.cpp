/*
 * Builds the two automation tools: one changes the stored settings and brings the hooks into line
 * with them, the other reports the current state. Arguments are decoded into a plain struct, and
 * each call then works on one snapshot taken when it starts. A change goes to the store first and
 * is read back from there to decide whether hooks are activated or deactivated. Both tools answer
 * with the automation's hook status, to which the report adds the latest automatic jobs.
 */
#include "devtools/automation/automation_tools.h"

#include <utility>

#include "base/log.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/setting_keys.h"
#include "devtools/core/store.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

// How many of the newest automatic checks the status lists.
constexpr int64_t recentAutomaticJobs = 10;

// The defaults for mode, notification_policy and debounce_ms are the values
// applyAutomationSettings takes as "leave unchanged". The enums repeat the values it accepts, so
// the two must change together.
ToolDef configureAutomationDefinition() {
  return ToolDef{
      .Name = "configure_automation",
      .Description = "热启用、更新或关闭编辑后检查 hook，并设置 background/blocking 模式和通知策略。",
      .Parameters = {
          ToolParam{.Name = "action",
                    .Type = "string",
                    .Description = "自动化操作",
                    .Enum = {"update", "enable", "disable"},
                    .Default = base::Json("update")},
          ToolParam{.Name = "mode",
                    .Type = "string",
                    .Description = "background 不阻塞 Brain；blocking 等检查和感知完成",
                    .Enum = {"", "background", "blocking"},
                    .Default = base::Json("")},
          ToolParam{.Name = "notification_policy",
                    .Type = "string",
                    .Description = "changes 只报告变化；always 每次报告；problems 只报告问题",
                    .Enum = {"", "changes", "always", "problems"},
                    .Default = base::Json("")},
          ToolParam{.Name = "debounce_ms",
                    .Type = "integer",
                    .Description = "background 合并编辑窗口 50-5000 ms",
                    .Default = base::Json(0.0)},
      },
  };
}

ToolDef automationStatusDefinition() {
  return ToolDef{
      .Name = "automation_status",
      .Description = "查看已热注册 hook、同步模式、watcher、debounce 和最近自动检查 Job。",
  };
}

struct configureAutomationArgs {
  std::string action;
  std::string mode;
  std::string policy;
  int64_t debounceMS = 0;
};

configureAutomationArgs decodeConfigureAutomation(const toolArguments& args) {
  // Filled by position: action, mode and policy are all strings, so a changed field order in the
  // struct would still compile and mix them up.
  return {args.text("action"), args.text("mode"), args.text("notification_policy"), args.integer("debounce_ms")};
}

// Each step writes its setting before the next is checked: a later refusal
// leaves the earlier settings written.
base::Error applyAutomationSettings(developerStore& store, const configureAutomationArgs& args) {
  // Only enable and disable write the switch; update leaves it as stored. An unknown action is
  // refused before anything has been written.
  if (args.action == "enable" || args.action == "disable") {
    if (base::Error err = store.setSetting(settings::autoChecks.key, base::Json(args.action == "enable"))) return err;
  } else if (args.action != "update") {
    return base::errorf("unsupported automation action {}", base::quote(args.action));
  }
  if (!args.mode.empty()) {
    if (args.mode != "background" && args.mode != "blocking") {
      return base::Error::make("mode must be background or blocking");
    }
    if (base::Error err = store.setSetting(settings::automationMode.key, base::Json(args.mode))) return err;
  }
  if (!args.policy.empty()) {
    if (args.policy != "changes" && args.policy != "always" && args.policy != "problems") {
      return base::Error::make("notification_policy must be changes, always, or problems");
    }
    if (base::Error err = store.setSetting(settings::notificationPolicy.key, base::Json(args.policy))) return err;
  }
  if (args.debounceMS != 0) {
    // Zero has already been taken as "unchanged", so it cannot switch the delay off. 50 and 5000
    // pass, while 49, 5001 and negative values are refused. debounceDelay clamps the stored value
    // to the same range, so the limits belong together.
    if (args.debounceMS < 50 || args.debounceMS > 5000) return base::Error::make("debounce_ms must be between 50 and 5000");
    // Stored as a JSON double, which holds whole numbers of this size exactly.
    if (base::Error err = store.setSetting(settings::debounceMS.key, base::Json(static_cast<double>(args.debounceMS)))) {
      return err;
    }
  }
  return {};
}

pluginsdk::ToolOutcome configureAutomation(const base::ContextPtr& ctx, const loadedState& state,
                                           editAutomation& automation, const configureAutomationArgs& args) {
  // Both lookups come before the first write, so a call without an open workspace or a store
  // changes no setting.
  auto workspace = state.currentWorkspace();
  if (!workspace.ok()) return failedCall(workspace.error());
  auto store = state.currentStore();
  if (!store.ok()) return failedCall(store.error());
  if (base::Error err = applyAutomationSettings(**store, args)) return failedCall(err);
  // Decided by the stored switch, not by args.action, because update does not say whether checks
  // are on. An update of the mode alone while checks are on thus calls activateHooks again, which
  // has to cope with hooks that are already registered.
  base::Error hooks = readSetting(*store, settings::autoChecks) ? automation.activateHooks(ctx, state)
                                                                : automation.deactivateHooks(ctx);
  if (hooks) return failedCall(hooks);
  // Read after the hooks were changed, so the answer shows the hooks as they now stand.
  return {structuredResult(automation.hookStatus(state)), base::Error()};
}

pluginsdk::ToolOutcome automationStatus(const loadedState& state, editAutomation& automation) {
  base::Json status = automation.hookStatus(state);
  // Without a job manager the recent_jobs key is absent; with one that has no matching jobs it is
  // null.
  if (state.jobs) {
    base::Json recent = base::Json::array();
    // The kind must match the one runAutomaticCheck starts its jobs under, or the list stays
    // empty.
    for (base::Json& snap : state.jobs->snapshots("automatic_diagnostics", recentAutomaticJobs)) {
      recent.push_back(std::move(snap));
    }
    status["recent_jobs"] = recent.empty() ? base::Json(nullptr) : std::move(recent);
  }
  return {structuredResult(status), base::Error()};
}

// Gives defineTool an argument type for a tool that declares no parameters.
struct noArgs {};
noArgs decodeNothing(const toolArguments&) { return {}; }

}  // namespace

// The handlers hold shared references, so the services and the automation live at least as long as
// the returned tools.
std::vector<toolSpec> automationTools(std::shared_ptr<developerServices> services,
                                      std::shared_ptr<editAutomation> automation) {
  return {
      defineTool<configureAutomationArgs>(
          configureAutomationDefinition(), decodeConfigureAutomation,
          [services, automation](const base::ContextPtr& ctx, const configureAutomationArgs& args) {
            // Taken on each call, so a tool built before a load still sees what that load opened.
            // The temporary pointer lives until the call returns, which keeps the state reference
            // valid.
            return configureAutomation(ctx, *services->snapshot(), *automation, args);
          }),
      defineTool<noArgs>(automationStatusDefinition(), decodeNothing,
                         [services, automation](const base::ContextPtr&, const noArgs&) {
                           return automationStatus(*services->snapshot(), *automation);
                         }),
  };
}

}  // namespace devtools
