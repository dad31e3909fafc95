// search_code searches the open workspace with ripgrep when it resolves and
// its run succeeds, and with the built-in scan otherwise; the result names
// the engine that answered.
#include "devtools/search/search_tools.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "devtools/core/argument_readers.h"
#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/diagnostics/diagnostic_targets.h"
#include "devtools/search/code_search.h"
#include "devtools/workspace/open_workspace.h"
#include "devtools/workspace/project_detection.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

constexpr int64_t fewestMatches = 1;
constexpr int64_t mostMatches = 1000;

ToolDef searchCodeDefinition() {
  return ToolDef{
      .Name = "search_code",
      .Description = "在 workspace 内搜索文本或近似符号。优先使用 App 自动准备的 ripgrep，缺失时使用安全的 Go 降级扫描。",
      .Parameters = {
          ToolParam{.Name = "query", .Type = "string", .Description = "搜索文本或正则表达式", .Required = true},
          ToolParam{.Name = "mode",
                    .Type = "string",
                    .Description = "text=正则文本；literal=字面量；symbol=近似声明搜索",
                    .Enum = {"text", "literal", "symbol"},
                    .Default = base::Json("text")},
          ToolParam{.Name = "paths",
                    .Type = "array",
                    .Description = "相对 workspace 的文件或目录范围",
                    .Items = textItemsSchema()},
          ToolParam{.Name = "language", .Type = "string", .Description = "可选语言/扩展名过滤"},
          ToolParam{.Name = "limit",
                    .Type = "integer",
                    .Description = "最大结果数，1-1000",
                    .Default = base::Json(100.0)},
      },
  };
}

struct searchCodeArgs {
  std::string query;
  std::string mode;
  base::Result<std::vector<std::string>> paths = std::vector<std::string>{};
  std::string language;
  int64_t limit = 0;
};

searchCodeArgs decodeSearchCode(const toolArguments& args) {
  return {args.text("query"), args.text("mode"), args.textList("paths"), args.text("language"),
          args.integer("limit")};
}

pluginsdk::ToolOutcome answer(const searchCodeArgs& args, const char* engine,
                              const std::vector<codeSearchMatch>& matches, int64_t limit) {
  const auto count = static_cast<int64_t>(matches.size());
  base::Json result = base::Json::object({{"query", args.query},
                                          {"mode", args.mode},
                                          {"engine", engine},
                                          {"matches", recordList(matches)},
                                          {"count", static_cast<double>(count)},
                                          {"truncated", count >= limit}});
  return {structuredResult(result), base::Error()};
}

pluginsdk::ToolOutcome searchCode(const base::ContextPtr& ctx, const loadedState& state, const searchCodeArgs& args) {
  auto workspace = state.currentWorkspace();
  if (!workspace.ok()) return failedCall(workspace.error());
  if (args.query.empty()) return failedCall(base::Error::make("query is required"));
  if (!args.paths.ok()) return failedCall(args.paths.error());
  base::Result<std::vector<std::string>> targets = resolveWorkspaceTargets(**workspace, *args.paths);
  if (!targets.ok()) return failedCall(targets.error());
  if (targets->empty()) targets->push_back((*workspace)->Root);

  const codeSearchQuery search{.query = args.query,
                               .mode = args.mode,
                               .language = lowerCaseName(args.language),
                               .targets = std::move(*targets),
                               .limit = std::clamp(args.limit, fewestMatches, mostMatches)};
  const resolvedDependency rg = resolveDependency(workspaceDependencies(state), "rg");
  if (!rg.path.empty()) {
    auto found = searchWithRipgrep(ctx, rg.path, **workspace, search);
    if (found.ok()) return answer(args, "ripgrep", *found, search.limit);
  }
  // rg is missing or its run failed (a pattern only RE2 reads, a time-out):
  // the built-in scan answers, and its refusal of a pattern is the answer.
  auto found = searchWithGo(ctx, **workspace, search);
  if (!found.ok()) return failedCall(found.error());
  return answer(args, "go-fallback", *found, search.limit);
}

}  // namespace

std::vector<toolSpec> searchTools(std::shared_ptr<developerServices> services) {
  return {
      defineTool<searchCodeArgs>(searchCodeDefinition(), decodeSearchCode,
                                 [services](const base::ContextPtr& ctx, const searchCodeArgs& args) {
                                   return searchCode(ctx, *services->snapshot(), args);
                                 }),
  };
}

}  // namespace devtools
