/*
 * Answers two tools, both working on the state snapshot taken when the call arrives. One gathers
 * settings, dependency records, the workspace and the installation state into a single JSON
 * report. The other checks the whole settings object first, then stores the values, and only then
 * switches the edit hooks and the file watcher. That order matters, because the switches follow
 * what is read back from the store rather than what the caller sent.
 */
#include "devtools/information/information_tools.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/setting_keys.h"
#include "devtools/core/store.h"
#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/workspace/open_workspace.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

ToolDef devtoolsInfoDefinition() {
  return ToolDef{
      .Name = "devtools_info",
      .Description = "查看 Developer Tools 版本、本地数据库、workspace、依赖、自动化和后台安装状态。打开 App 后应优先调用。",
  };
}

ToolDef configureWorkspaceDefinition() {
  return ToolDef{
      .Name = "configure_workspace",
      .Description = "更新自动安装、自动检查、同步模式、通知、并发、超时和 watcher 设置。配置立即生效并持久化在 App 数据库。",
      .Parameters = {
          ToolParam{.Name = "settings", .Type = "object", .Description = "仅传要修改的设置", .Required = true},
      },
  };
}

// defineTool is given an argument type and a decoder; this empty pair serves the tool that takes
// no arguments.
struct noArgs {};
noArgs decodeNothing(const toolArguments&) { return {}; }

// A store that cannot be opened or read fails the whole call. A missing workspace or job manager
// does not: its key is simply left out of the report.
pluginsdk::ToolOutcome devtoolsInfo(const base::ContextPtr& ctx, const loadedState& state,
                                    const informationExtensions& extensions) {
  auto store = state.currentStore();
  if (!store.ok()) return failedCall(store.error());
  base::Result<base::Json> settingsMap = (*store)->publicSettings();
  if (!settingsMap.ok()) return failedCall(settingsMap.error());
  base::Json dependencies = base::Json::array();
  // Bound by non-const reference so that the records can be moved into the array instead of
  // copied.
  for (base::Json& record : dependencyReport(ctx, workspaceDependencies(state))) dependencies.push_back(std::move(record));

  base::Json result = base::Json::object();
  result["application"] = applicationName;
  result["version"] = applicationVersion;
  result["database_path"] = (*store)->dbPath();
  result["data_dir"] = (*store)->dataDir();
  result["settings"] = std::move(*settingsMap);
  // An empty list is reported as null, not as [].
  result["dependencies"] = dependencies.empty() ? base::Json(nullptr) : std::move(dependencies);
  result["supported_languages"] = supportedLanguages();
  if (state.workspace) {
    auto record = base::recordJson(*state.workspace);
    result["workspace"] = record.ok() ? std::move(*record) : base::Json(nullptr);
  }
  // The function is optional: when none was handed in, the state is reported as idle. Calling an
  // empty std::function would throw.
  if (state.jobs) {
    result["dependency_install"] = extensions.installationState ? extensions.installationState(state)
                                                                : base::Json::object({{"status", "idle"}});
  }
  return {structuredResult(result), base::Error()};
}

struct configureWorkspaceArgs {
  base::Json settings;
};

// The shape is not checked here; validateSettings refuses anything but a non-empty object.
configureWorkspaceArgs decodeConfigureWorkspace(const toolArguments& args) { return {args.object("settings")}; }

// Refuses what may not be written, before anything is.
base::Error validateSettings(const base::Json& settings) {
  if (!settings.is_object() || settings.empty()) return base::Error::make("settings must be a non-empty object");
  const auto& accepted = configurableSettingKeys();
  // One unknown key refuses the whole call, even when the other keys are valid, so no part of such
  // a request is stored.
  for (const auto& [key, value] : settings.items()) {
    if (std::find(accepted.begin(), accepted.end(), key) == accepted.end()) {
      return base::errorf("unknown setting {}", base::quote(key));
    }
  }
  // An absent key passes, since a caller sends only the settings to change. The string test comes
  // before the value is read as text, so a number such as 1 is refused like an unlisted word.
  auto oneOf = [&settings](std::string_view key, std::initializer_list<std::string_view> allowed) {
    const std::string name(key);
    if (!settings.contains(name)) return true;
    const base::Json& value = settings[name];
    return value.is_string() && std::find(allowed.begin(), allowed.end(), value.get<std::string>()) != allowed.end();
  };
  // `settings::` still names the namespace although the parameter has the same name, because
  // lookup before :: ignores variables.
  if (!oneOf(settings::automationMode.key, {"background", "blocking"})) {
    return base::Error::make("automation_mode must be background or blocking");
  }
  if (!oneOf(settings::notificationPolicy.key, {"changes", "always", "problems"})) {
    return base::Error::make("notification_policy must be changes, always, or problems");
  }
  return {};
}

pluginsdk::ToolOutcome configureWorkspace(const base::ContextPtr& ctx, const loadedState& state,
                                          editAutomation& automation, const configureWorkspaceArgs& args) {
  if (base::Error err = validateSettings(args.settings)) return failedCall(err);
  auto store = state.currentStore();
  if (!store.ok()) return failedCall(store.error());
  // A failed write returns before any hook or watcher is touched.
  for (const auto& [key, value] : args.settings.items()) {
    if (base::Error err = (*store)->setSetting(key, value)) return failedCall(err);
  }
  // Read after the writes, so it is the new value when this call changed it and the stored one
  // otherwise. Both hook steps below depend on it.
  const bool checksOn = readSetting(*store, settings::autoChecks);
  if (args.settings.contains(std::string(settings::autoChecks.key))) {
    if (base::Error err = checksOn ? automation.activateHooks(ctx, state) : automation.deactivateHooks(ctx)) {
      return failedCall(err);
    }
  }
  // With checks off, a new mode is only stored and takes effect when the hooks are next activated.
  // A call that sends both keys with checks on activates the hooks twice.
  if (args.settings.contains(std::string(settings::automationMode.key)) && checksOn) {
    // Registered again so that the host runs them with the new mode.
    if (base::Error err = automation.activateHooks(ctx, state)) return failedCall(err);
  }
  // Without an open workspace there is nothing to watch, so the setting is stored and the watcher
  // left alone.
  if (args.settings.contains(std::string(settings::watchFiles.key)) && state.workspace) {
    if (readSetting(*store, settings::watchFiles)) {
      if (base::Error err = automation.startWorkspaceWatcher(*state.workspace)) return failedCall(err);
    } else {
      automation.stopWorkspaceWatcher();
    }
  }
  // The changes are already applied here, so a failure to read the settings back shows them as
  // null instead of failing the call.
  base::Result<base::Json> now = (*store)->publicSettings();
  base::Json result = base::Json::object(
      {{"settings", now.ok() ? std::move(*now) : base::Json(nullptr)}, {"hooks", automation.hookStatus(state)}});
  return {structuredResult(result), base::Error()};
}

}  // namespace

// The list is built on first use and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& supportedLanguages() {
  static const std::vector<std::string> languages = {"go",    "typescript", "javascript", "python", "rust",
                                                     "java",  "kotlin",     "cpp",        "csharp", "swift",
                                                     "ruby",  "php",        "dart",       "terraform"};
  return languages;
}

// The handlers capture shared pointers, which keep the services and the automation alive as long
// as the tools exist.
std::vector<toolSpec> informationTools(std::shared_ptr<developerServices> services,
                                       std::shared_ptr<editAutomation> automation, informationExtensions extensions) {
  return {
      defineTool<noArgs>(devtoolsInfoDefinition(), decodeNothing,
                         [services, extensions](const base::ContextPtr& ctx, const noArgs&) {
                           // Taken anew for each call, so a reload is seen by the next one. The
                           // temporary pointer lives until the call returns, which keeps the state
                           // reference valid throughout.
                           return devtoolsInfo(ctx, *services->snapshot(), extensions);
                         }),
      defineTool<configureWorkspaceArgs>(
          configureWorkspaceDefinition(), decodeConfigureWorkspace,
          [services, automation](const base::ContextPtr& ctx, const configureWorkspaceArgs& args) {
            return configureWorkspace(ctx, *services->snapshot(), *automation, args);
          }),
  };
}

}  // namespace devtools
