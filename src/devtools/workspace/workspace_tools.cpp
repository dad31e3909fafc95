// open_workspace opens and detects a project root; inspect_workspace shows
// one section of the open workspace, optionally detecting it again first.
#include "devtools/workspace/workspace_tools.h"

#include <fmt/format.h>

#include "base/log.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/store.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

// A workspace that cannot be turned into generic JSON gives a default Json value instead of
// failing the call.
base::Json genericWorkspace(const workspaceState& workspace) {
  auto g = base::recordJson(workspace);
  return g.ok() ? std::move(*g) : base::Json();
}

// The default-constructed error marks the call as successful.
pluginsdk::ToolOutcome ok(const base::Json& value) { return {structuredResult(value), base::Error()}; }

// The hook is optional; without it the status is null, so the "hooks" key is still present in the
// result.
base::Json automationStatus(const workspaceExtensions& extensions, const loadedState& state) {
  return extensions.automationStatus ? extensions.automationStatus(state) : base::Json(nullptr);
}

ToolDef openWorkspaceDefinition() {
  return ToolDef{
      .Name = "open_workspace",
      .Description = "打开并探测一个项目根目录，识别 monorepo component、语言、构建系统和任务，然后热注册编辑后检查 hook。",
      .Parameters = {
          ToolParam{.Name = "root", .Type = "string", .Description = "项目根目录绝对路径或 ~/ 路径", .Required = true},
          ToolParam{.Name = "watch",
                    .Type = "boolean",
                    .Description = "同时监听 Vexlin 之外的编辑器写入",
                    .Default = base::Json(false)},
      },
  };
}

ToolDef inspectWorkspaceDefinition() {
  return ToolDef{
      .Name = "inspect_workspace",
      .Description = "查看当前 workspace 的 overview、components、tasks、toolchains、settings 或 diagnostics。",
      .Parameters = {
          ToolParam{.Name = "section",
                    .Type = "string",
                    .Description = "要查看的部分",
                    .Enum = {"overview", "components", "tasks", "toolchains", "settings", "diagnostics"},
                    .Default = base::Json("overview")},
          ToolParam{.Name = "component_id", .Type = "string", .Description = "可选 component 过滤"},
          ToolParam{.Name = "refresh", .Type = "boolean", .Description = "重新探测 workspace", .Default = base::Json(false)},
      },
  };
}

struct openWorkspaceArgs {
  std::string root;
  bool watch = false;
};

// The names read here must match the parameter names in the tool's definition above.
openWorkspaceArgs decodeOpenWorkspace(const toolArguments& args) {
  return {args.text("root"), args.flag("watch")};
}

struct inspectWorkspaceArgs {
  std::string section;
  std::string componentID;
  bool refresh = false;
};

inspectWorkspaceArgs decodeInspectWorkspace(const toolArguments& args) {
  return {args.text("section"), args.text("component_id"), args.flag("refresh")};
}

// Detects first and installs afterwards, so a root that cannot be loaded ends the call before
// setWorkspace is reached.
pluginsdk::ToolOutcome openWorkspaceTool(const base::ContextPtr& ctx, developerServices& services,
                                         const workspaceExtensions& extensions, const openWorkspaceArgs& args) {
  auto workspace = loadWorkspace(*services.snapshot(), args.root);
  if (!workspace.ok()) return failedCall(workspace.error());
  if (base::Error err = setWorkspace(ctx, services, &*workspace, args.watch, extensions)) return failedCall(err);
  base::Json result = base::Json::object();
  result["workspace"] = genericWorkspace(*workspace);
  // Takes a new snapshot after setWorkspace, so the status is not read from the state used for
  // loading.
  result["hooks"] = automationStatus(extensions, *services.snapshot());
  result["message"] = fmt::format("Workspace opened with {} components and {} tasks.", workspace->Components.size(),
                                  workspace->Tasks.size());
  return ok(result);
}

pluginsdk::ToolOutcome inspectWorkspaceTool(const base::ContextPtr& ctx, developerServices& services,
                                            const workspaceExtensions& extensions, const inspectWorkspaceArgs& args) {
  // Holds one snapshot for the whole call, so the sections below read the workspace and the store
  // from the same state.
  std::shared_ptr<const loadedState> state = services.snapshot();
  auto current = state->currentWorkspace();
  if (!current.ok()) return failedCall(current.error());
  // Shares ownership, so the workspace stays alive when `state` is replaced below.
  std::shared_ptr<const workspaceState> workspace = *current;
  if (args.refresh) {
    auto fresh = loadWorkspace(*state, workspace->Root);
    if (!fresh.ok()) return failedCall(fresh.error());
    // Passes on the present watching state, so that a refresh does not switch it; without the hook
    // it counts as off.
    const bool watching = extensions.watching && extensions.watching();
    if (base::Error err = setWorkspace(ctx, services, &*fresh, watching, extensions)) return failedCall(err);
    // Moved from only now, because setWorkspace above still needs the object. From here the
    // sections show the fresh detection.
    workspace = std::make_shared<const workspaceState>(std::move(*fresh));
    // The old snapshot predates setWorkspace, so hooks, toolchains and store are read from a new
    // one.
    state = services.snapshot();
  }
  base::Json result = base::Json::object();
  if (args.section == "overview") {
    result["workspace"] = genericWorkspace(*workspace);
    result["hooks"] = automationStatus(extensions, *state);
  } else if (args.section == "components") {
    std::vector<projectComponent> chosen;
    // An empty component_id keeps all components. An unknown one is no error and leaves the list
    // empty; the tasks section filters the same way by the owning component.
    for (const auto& c : workspace->Components) {
      if (args.componentID.empty() || c.ID == args.componentID) chosen.push_back(c);
    }
    result["components"] = recordList(chosen);
  } else if (args.section == "tasks") {
    std::vector<projectTask> chosen;
    for (const auto& t : workspace->Tasks) {
      if (args.componentID.empty() || t.ComponentID == args.componentID) chosen.push_back(t);
    }
    result["tasks"] = recordList(chosen);
  } else if (args.section == "toolchains") {
    std::vector<base::Json> report = dependencyReport(ctx, workspaceDependencies(*state));
    // The section is called "toolchains" but its key is "dependencies", and an empty report is
    // given as null.
    result["dependencies"] = report.empty() ? base::Json(nullptr) : base::Json(report);
  } else if (args.section == "settings") {
    auto store = state->currentStore();
    if (!store.ok()) return failedCall(store.error());
    auto settings = (*store)->publicSettings();
    if (!settings.ok()) return failedCall(settings.error());
    // Replaces the whole result object: the settings are the result itself, not a value under a
    // "settings" key as in the other sections.
    result = std::move(*settings);
  } else if (args.section == "diagnostics") {
    // The store is only checked here, not used, so a store error is reported ahead of a missing
    // findings hook.
    auto store = state->currentStore();
    if (!store.ok()) return failedCall(store.error());
    if (!extensions.openFindings) return failedCall(base::Error::make("diagnostics are not available yet"));
    auto rows = extensions.openFindings(*state, *workspace);
    if (!rows.ok()) return failedCall(rows.error());
    result["diagnostics"] = std::move(*rows);
  } else {
    // The section is checked only here, after any refresh: a call with an unknown section and
    // refresh set has already installed the new detection when it fails.
    return failedCall(base::errorf("unsupported workspace section {}", base::quote(args.section)));
  }
  return ok(result);
}

}  // namespace

std::vector<toolSpec> workspaceTools(std::shared_ptr<developerServices> services, workspaceExtensions extensions) {
  // Both tools share one constant copy of the extensions, and each handler holds its own reference
  // to it and to the services, so they live as long as either handler does.
  auto shared = std::make_shared<const workspaceExtensions>(std::move(extensions));
  return {
      defineTool<openWorkspaceArgs>(openWorkspaceDefinition(), decodeOpenWorkspace,
                                    [services, shared](const base::ContextPtr& ctx, const openWorkspaceArgs& args) {
                                      return openWorkspaceTool(ctx, *services, *shared, args);
                                    }),
      defineTool<inspectWorkspaceArgs>(
          inspectWorkspaceDefinition(), decodeInspectWorkspace,
          [services, shared](const base::ContextPtr& ctx, const inspectWorkspaceArgs& args) {
            return inspectWorkspaceTool(ctx, *services, *shared, args);
          }),
  };
}

}  // namespace devtools
