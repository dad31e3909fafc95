// inspect_vcs runs one read-only git command in the workspace root and
// returns its output with the parsed records; apply_vcs_action returns the
// planned git command of a write action and runs it only when asked (a
// commit's plan also says what git's dry run of it says). A read
// runs no program the repository names; a write runs the repository's hooks
// and filters as git does, never a monitor, pager or editor. A git
// run that fails still returns its whole record, with the runner's error
// beside it, so the agent sees git's own explanation.
#include "devtools/vcs/vcs_tools.h"

#include <utility>

#include "devtools/core/argument_readers.h"
#include "devtools/vcs/commit_preview.h"
#include "devtools/vcs/git_run.h"
#include "devtools/vcs/vcs_commands.h"
#include "devtools/vcs/vcs_results.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

ToolDef inspectVcsDefinition() {
  return ToolDef{
      .Name = "inspect_vcs",
      .Description = "结构化查看 Git status、diff、log、branches、conflicts 或 blame。",
      .Parameters = {
          ToolParam{.Name = "action",
                    .Type = "string",
                    .Description = "Git 只读操作",
                    .Enum = {"status", "diff", "log", "branches", "conflicts", "blame"},
                    .Default = base::Json("status")},
          ToolParam{.Name = "paths", .Type = "array", .Description = "可选路径范围", .Items = textItemsSchema()},
          ToolParam{.Name = "revision", .Type = "string", .Description = "diff/log/blame 的 revision"},
          ToolParam{.Name = "limit",
                    .Type = "integer",
                    .Description = "log 最大条数",
                    .Default = base::Json(30.0)},
      },
  };
}

ToolDef applyVcsActionDefinition() {
  return ToolDef{
      .Name = "apply_vcs_action",
      .Description = "执行受限 Git stage、unstage、commit 或创建分支。默认 dry-run；不提供 push、force 或 reset --hard。",
      .Parameters = {
          ToolParam{.Name = "action",
                    .Type = "string",
                    .Description = "Git 写操作",
                    .Required = true,
                    .Enum = {"stage", "unstage", "commit", "create_branch"},
                    .Default = base::Json("")},
          ToolParam{.Name = "paths",
                    .Type = "array",
                    .Description = "stage/unstage 的 workspace 路径",
                    .Items = textItemsSchema()},
          ToolParam{.Name = "message", .Type = "string", .Description = "commit message"},
          ToolParam{.Name = "target", .Type = "string", .Description = "新分支名"},
          ToolParam{.Name = "dry_run",
                    .Type = "boolean",
                    .Description = "只返回计划，不执行",
                    .Default = base::Json(true)},
      },
  };
}

struct inspectVcsArgs {
  std::string action;
  base::Result<std::vector<std::string>> paths = std::vector<std::string>{};
  std::string revision;
  int64_t limit = defaultLogLimit;
};

inspectVcsArgs decodeInspectVcs(const toolArguments& args) {
  return {args.text("action"), args.textList("paths"), args.text("revision"), args.integer("limit")};
}

struct applyVcsActionArgs {
  std::string action;
  base::Result<std::vector<std::string>> paths = std::vector<std::string>{};
  std::string message;
  std::string target;
  bool dryRun = true;
};

applyVcsActionArgs decodeApplyVcsAction(const toolArguments& args) {
  return {args.text("action"), args.textList("paths"), args.text("message"), args.text("target"),
          args.flag("dry_run")};
}

// The result, failed with the runner's error when git did not succeed.
pluginsdk::ToolOutcome withRunError(const base::Json& result, base::Error runError) {
  return {structuredResult(result), std::move(runError)};
}

pluginsdk::ToolOutcome inspectVcs(const base::ContextPtr& ctx, const loadedState& state, const inspectVcsArgs& args) {
  base::Result<vcsCall> call = startVcsCall(state, args.paths);
  if (!call.ok()) return failedCall(call.error());
  base::Result<std::vector<std::string>> gitArgs =
      inspectArguments({args.action, call->paths, args.revision, args.limit});
  if (!gitArgs.ok()) return failedCall(gitArgs.error());
  base::Result<gitEnvironment> env = readEnvironment(ctx, *call);
  if (!env.ok()) return failedCall(env.error());
  base::WithError<commandResult> run = runGit(ctx, *call, *gitArgs, *env);
  return withRunError(inspectResult(args.action, run.value), std::move(run.error));
}

pluginsdk::ToolOutcome applyVcsAction(const base::ContextPtr& ctx, const loadedState& state,
                                      const applyVcsActionArgs& args) {
  base::Result<vcsCall> call = startVcsCall(state, args.paths);
  if (!call.ok()) return failedCall(call.error());
  base::Result<std::vector<std::string>> gitArgs =
      actionArguments({args.action, call->paths, args.message, args.target});
  if (!gitArgs.ok()) return failedCall(gitArgs.error());
  base::Json plan = actionPlan(args.action, call->git, *gitArgs);
  if (args.dryRun && args.action == "commit") {
    // A commit's preview says what git says of it, failing as the commit would.
    base::WithError<base::Json> preview = previewCommit(ctx, *call, std::move(plan), *gitArgs);
    if (preview.value.is_null()) return failedCall(preview.error);
    return withRunError(preview.value, std::move(preview.error));
  }
  if (args.dryRun) return {structuredResult(plan), base::Error()};
  base::WithError<commandResult> run = runGit(ctx, *call, *gitArgs, writeEnvironment());
  return withRunError(ranActionPlan(std::move(plan), run.value), std::move(run.error));
}

}  // namespace

std::vector<toolSpec> vcsTools(std::shared_ptr<developerServices> services) {
  return {
      defineTool<inspectVcsArgs>(inspectVcsDefinition(), decodeInspectVcs,
                                 [services](const base::ContextPtr& ctx, const inspectVcsArgs& args) {
                                   return inspectVcs(ctx, *services->snapshot(), args);
                                 }),
      defineTool<applyVcsActionArgs>(applyVcsActionDefinition(), decodeApplyVcsAction,
                                     [services](const base::ContextPtr& ctx, const applyVcsActionArgs& args) {
                                       return applyVcsAction(ctx, *services->snapshot(), args);
                                     }),
  };
}

}  // namespace devtools
