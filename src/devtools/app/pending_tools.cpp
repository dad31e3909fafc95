// The catalogued tools whose feature is not built yet, as the host's agent
// sees them: names, descriptions and parameters exactly as declared to the
// host. Each answers "<name> is not available yet" until its feature offers
// it; its definition then moves into that feature.
#include "devtools/app/tool_catalog.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

// Every list parameter takes text items.
base::Json stringItems() { return base::Json::object({{"type", "string"}}); }

}  // namespace

std::vector<ToolDef> pendingToolDefinitions() {
  return {
      ToolDef{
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
                        .Items = stringItems()},
              ToolParam{.Name = "language", .Type = "string", .Description = "可选语言/扩展名过滤"},
              ToolParam{.Name = "limit",
                        .Type = "integer",
                        .Description = "最大结果数，1-1000",
                        .Default = base::Json(100.0)},
          },
      },
  };
}

}  // namespace devtools
