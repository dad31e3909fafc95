// manage_dependencies: selects components, plans the action for each, and
// either answers with the plans (a write action's dry run) or runs them as
// one "dependencies" job, waited for or left in the background. The tool
// never edits a manifest itself; only the ecosystem's commands do.
#include "devtools/projectdeps/dependency_tools.h"

#include <optional>
#include <utility>

#include "devtools/core/argument_readers.h"
#include "devtools/core/job_manager.h"
#include "devtools/core/job_outcome.h"
#include "devtools/projectdeps/dependency_operations.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

// A call that fails before any job starts.
pluginsdk::ToolOutcome refused(base::Error err) { return {std::nullopt, std::move(err)}; }

ToolDef manageDependenciesDefinition() {
  return ToolDef{
      .Name = "manage_dependencies",
      .Description = "查看项目依赖树、过期项和漏洞，或生成 add/remove/update 的 dry-run 计划。",
      .Parameters = {
          ToolParam{.Name = "action",
                    .Type = "string",
                    .Description = "依赖操作",
                    .Enum = {"list", "tree", "outdated", "audit", "why", "add", "remove", "update"},
                    .Default = base::Json("list")},
          ToolParam{.Name = "component_id",
                    .Type = "string",
                    .Description = "目标 component；多 component workspace 的写操作必填"},
          ToolParam{.Name = "packages",
                    .Type = "array",
                    .Description = "包名，可带版本",
                    .Items = base::Json::object({{"type", "string"}})},
          ToolParam{.Name = "dry_run",
                    .Type = "boolean",
                    .Description = "依赖写操作默认只预览",
                    .Default = base::Json(true)},
          ToolParam{.Name = "background",
                    .Type = "boolean",
                    .Description = "后台运行",
                    .Default = base::Json(true)},
      },
  };
}

struct manageDependenciesArgs {
  std::string action;
  std::string componentID;
  base::Result<std::vector<std::string>> packages = std::vector<std::string>{};
  bool dryRun = true;
  // Absent: the action decides (reads run in the background, writes wait).
  std::optional<bool> background;
};

// "background" as the caller gave it, or nothing when it is missing: the
// definition announces a default the handler does not apply. A given value
// that is no yes/no reads as the announced default.
std::optional<bool> givenFlag(const toolArguments& args, std::string_view name) {
  if (!args.given(name)) return std::nullopt;
  return args.flag(name);
}

manageDependenciesArgs decodeManageDependencies(const toolArguments& args) {
  return {args.text("action"), args.text("component_id"), args.textList("packages"), args.flag("dry_run"),
          givenFlag(args, "background")};
}

std::vector<projectComponent> selectComponents(const workspaceState& workspace, const std::string& componentID) {
  std::vector<projectComponent> selected;
  for (const projectComponent& component : workspace.Components) {
    if (componentID.empty() || component.ID == componentID) selected.push_back(component);
  }
  return selected;
}

// The plans of the components that can take the action, in workspace
// order; why the others cannot is not reported.
std::vector<dependencyCommandPlan> planComponents(const std::vector<projectComponent>& components,
                                                  const std::string& action,
                                                  const std::vector<std::string>& packages) {
  std::vector<dependencyCommandPlan> plans;
  for (const projectComponent& component : components) {
    base::Result<dependencyCommandPlan> plan = dependencyPlan(action, packages, component);
    if (plan.ok()) plans.push_back(std::move(*plan));
  }
  return plans;
}

pluginsdk::ToolOutcome manageDependencies(const base::ContextPtr& ctx, std::shared_ptr<const loadedState> state,
                                          const manageDependenciesArgs& args) {
  auto workspace = state->currentWorkspace();
  if (!workspace.ok()) return refused(workspace.error());
  const std::vector<projectComponent> selected = selectComponents(**workspace, args.componentID);
  if (selected.empty()) return refused(base::Error::make("no matching component"));
  if (!args.packages.ok()) return refused(args.packages.error());
  const bool write = isDependencyWriteAction(args.action);
  if (write && selected.size() > 1) {
    return refused(base::Error::make("dependency write operations require exactly one component_id"));
  }
  std::vector<dependencyCommandPlan> plans = planComponents(selected, args.action, *args.packages);
  if (plans.empty()) {
    return refused(base::errorf("dependency action {} is not supported by the selected components", args.action));
  }
  if (write && args.dryRun) {
    base::Json result =
        base::Json::object({{"action", args.action}, {"dry_run", true}, {"plans", recordList(plans)}});
    return {structuredResult(result), base::Error()};
  }
  auto jobs = state->currentJobManager();
  if (!jobs.ok()) return refused(jobs.error());
  // The job keeps the snapshot it starts with, so its record goes to this
  // load's store even when the application is reloaded meanwhile.
  std::shared_ptr<jobState> job = (*jobs)->start(
      "dependencies", (*workspace)->ID,
      [state, ws = *workspace, action = args.action, plans = std::move(plans)](const base::ContextPtr& runCtx,
                                                                               jobState& running) {
        return runDependencyOperations(runCtx, *state, running, *ws, action, plans);
      });
  return jobOutcome(ctx, *job, args.background.value_or(!write));
}

}  // namespace

std::vector<toolSpec> projectDependencyTools(std::shared_ptr<developerServices> services) {
  return {
      defineTool<manageDependenciesArgs>(manageDependenciesDefinition(), decodeManageDependencies,
                                         [services](const base::ContextPtr& ctx, const manageDependenciesArgs& args) {
                                           return manageDependencies(ctx, services->snapshot(), args);
                                         }),
  };
}

}  // namespace devtools
