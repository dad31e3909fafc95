// The twenty tools as the host's agent sees them, in registration order: names,
// descriptions and parameters exactly as declared to the host. Each entry
// notes the handler that serves it.
#include "devtools/core/tool_catalog.h"

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

// Every list parameter takes text items.
base::Json stringItems() { return base::Json::object({{"type", "string"}}); }

}  // namespace

// Every call builds a new vector, so a caller owns its copy, and a pointer or reference into one
// lasts only as long as that vector. registerTools walks the result from front to back and looks
// up each handler by the entry's Name, so that string must equal the key in the handler map.
// Renaming a tool on one side only still registers it, but bound to the placeholder that answers
// "<name> is not available yet". The handler names in the numbered notes are for readers and bind
// nothing.
std::vector<ToolDef> toolCatalog() {
  // What an entry declares decides how toolArguments may read it. Integer defaults are written as
  // doubles, such as 100.0 for the limit of search_code, and integer() converts them to 100. A
  // default of "", false or 0.0 still counts as declared, so passing a fallback for that parameter
  // is recorded as misuse. A default that depends on the call must therefore stay undeclared, as
  // with background of run_task, which its description says is true for service tasks. Designated
  // initializers must follow the member order of the struct, so a new field cannot be placed
  // freely within an entry.
  return {
      // 1. handler devtoolsInfo
      ToolDef{
          .Name = "devtools_info",
          .Description = "查看 Developer Tools 版本、本地数据库、workspace、依赖、自动化和后台安装状态。打开 App 后应优先调用。",
      },
      // 2. handler installApp
      ToolDef{
          .Name = "install_app",
          .Description = "检测并异步安装 Developer Tools 缺失依赖。若安装正在进行，直接返回当前进度和增量日志；否则启动后台安装。",
          .Parameters = {
              ToolParam{.Name = "action",
                        .Type = "string",
                        .Description = "install=检测并安装或返回当前进度；status=只查看；cancel=取消",
                        .Enum = {"install", "status", "cancel"},
                        .Default = base::Json("install")},
              ToolParam{.Name = "dependencies",
                        .Type = "array",
                        .Description = "可选依赖名；省略时根据当前 workspace 自动选择",
                        .Items = stringItems()},
              ToolParam{.Name = "force",
                        .Type = "boolean",
                        .Description = "即使已存在也重新安装",
                        .Default = base::Json(false)},
              ToolParam{.Name = "log_cursor",
                        .Type = "integer",
                        .Description = "只返回该字节位置之后的日志",
                        .Default = base::Json(0.0)},
          },
      },
      // 3. handler openWorkspaceTool
      ToolDef{
          .Name = "open_workspace",
          .Description = "打开并探测一个项目根目录，识别 monorepo component、语言、构建系统和任务，然后热注册编辑后检查 hook。",
          .Parameters = {
              ToolParam{.Name = "root",
                        .Type = "string",
                        .Description = "项目根目录绝对路径或 ~/ 路径",
                        .Required = true},
              ToolParam{.Name = "watch",
                        .Type = "boolean",
                        .Description = "同时监听 Vexlin 之外的编辑器写入",
                        .Default = base::Json(false)},
          },
      },
      // 4. handler inspectWorkspaceTool
      ToolDef{
          .Name = "inspect_workspace",
          .Description = "查看当前 workspace 的 overview、components、tasks、toolchains、settings 或 diagnostics。",
          .Parameters = {
              ToolParam{.Name = "section",
                        .Type = "string",
                        .Description = "要查看的部分",
                        .Enum = {"overview", "components", "tasks", "toolchains", "settings", "diagnostics"},
                        .Default = base::Json("overview")},
              ToolParam{.Name = "component_id", .Type = "string", .Description = "可选 component 过滤"},
              ToolParam{.Name = "refresh",
                        .Type = "boolean",
                        .Description = "重新探测 workspace",
                        .Default = base::Json(false)},
          },
      },
      // 5. handler configureWorkspaceTool
      ToolDef{
          .Name = "configure_workspace",
          .Description = "更新自动安装、自动检查、同步模式、通知、并发、超时和 watcher 设置。配置立即生效并持久化在 App 数据库。",
          .Parameters = {
              ToolParam{.Name = "settings", .Type = "object", .Description = "仅传要修改的设置", .Required = true},
          },
      },
      // 6. handler searchCode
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
      // 7. handler runDiagnosticsTool
      ToolDef{
          .Name = "run_diagnostics",
          .Description = "运行格式、语法、类型和 Lint 检查，并返回统一的 1-based 诊断。可同步等待或进入后台 Job。",
          .Parameters = {
              ToolParam{.Name = "targets",
                        .Type = "array",
                        .Description = "相对 workspace 的文件/目录；省略为全部 component",
                        .Items = stringItems()},
              ToolParam{.Name = "checks",
                        .Type = "array",
                        .Description = "format/syntax/type/lint/test/all",
                        .Items = stringItems()},
              ToolParam{.Name = "background",
                        .Type = "boolean",
                        .Description = "后台执行并立即返回 job_id",
                        .Default = base::Json(false)},
          },
      },
      // 8. handler applyCodeAction
      ToolDef{
          .Name = "apply_code_action",
          .Description = "对目标执行格式化或整理 imports。默认 dry-run，只展示需要的变更。",
          .Parameters = {
              ToolParam{.Name = "action",
                        .Type = "string",
                        .Description = "代码操作",
                        .Required = true,
                        .Enum = {"format", "organize_imports"},
                        .Default = base::Json("")},
              ToolParam{.Name = "targets",
                        .Type = "array",
                        .Description = "workspace 内文件或目录",
                        .Required = true,
                        .Items = stringItems()},
              ToolParam{.Name = "dry_run",
                        .Type = "boolean",
                        .Description = "只检查/预览，不写文件",
                        .Default = base::Json(true)},
          },
      },
      // 9. handler listTasks
      ToolDef{
          .Name = "list_tasks",
          .Description = "列出从项目清单探测出的 test、lint、build、service 和自定义任务。",
          .Parameters = {
              ToolParam{.Name = "component_id", .Type = "string", .Description = "可选 component 过滤"},
              ToolParam{.Name = "kind",
                        .Type = "string",
                        .Description = "可选 test/lint/build/service/task 过滤"},
          },
      },
      // 10. handler runTask
      ToolDef{
          .Name = "run_task",
          .Description = "运行一个已探测的参数化任务，不接受任意 shell 字符串。支持后台 Job、日志、取消和超时。",
          .Parameters = {
              ToolParam{.Name = "task_id",
                        .Type = "string",
                        .Description = "list_tasks 返回的稳定任务 ID",
                        .Required = true},
              ToolParam{.Name = "args", .Type = "array", .Description = "追加给任务的参数数组", .Items = stringItems()},
              ToolParam{.Name = "env", .Type = "object", .Description = "追加环境变量，值必须是字符串"},
              ToolParam{.Name = "background", .Type = "boolean", .Description = "后台运行；service 任务默认 true"},
              ToolParam{.Name = "timeout_seconds",
                        .Type = "integer",
                        .Description = "超时秒数",
                        .Default = base::Json(0.0)},
          },
      },
      // 11. handler runTests
      ToolDef{
          .Name = "run_tests",
          .Description = "运行一个或多个 component 的测试任务，统一记录结果、日志和 Job。",
          .Parameters = {
              ToolParam{.Name = "component_id", .Type = "string", .Description = "可选 component 过滤"},
              ToolParam{.Name = "filter", .Type = "string", .Description = "可选测试名称过滤，作为框架参数追加"},
              ToolParam{.Name = "coverage",
                        .Type = "boolean",
                        .Description = "请求覆盖率（支持的 Adapter 生效）",
                        .Default = base::Json(false)},
              ToolParam{.Name = "race",
                        .Type = "boolean",
                        .Description = "Go 测试启用 race detector",
                        .Default = base::Json(false)},
              ToolParam{.Name = "background",
                        .Type = "boolean",
                        .Description = "后台执行",
                        .Default = base::Json(false)},
          },
      },
      // 12. handler manageJob
      ToolDef{
          .Name = "manage_job",
          .Description = "列出、查看、等待、读取增量日志或取消安装、诊断、测试和任务 Job。",
          .Parameters = {
              ToolParam{.Name = "action",
                        .Type = "string",
                        .Description = "Job 操作",
                        .Enum = {"list", "status", "wait", "logs", "cancel"},
                        .Default = base::Json("list")},
              ToolParam{.Name = "job_id", .Type = "string", .Description = "status/wait/logs/cancel 所需"},
              ToolParam{.Name = "kind", .Type = "string", .Description = "list 时可选类型过滤"},
              ToolParam{.Name = "limit",
                        .Type = "integer",
                        .Description = "list 最大数量",
                        .Default = base::Json(50.0)},
              ToolParam{.Name = "log_cursor",
                        .Type = "integer",
                        .Description = "logs 从该字节位置开始",
                        .Default = base::Json(0.0)},
              ToolParam{.Name = "wait_seconds",
                        .Type = "integer",
                        .Description = "wait 最长等待 30 秒",
                        .Default = base::Json(10.0)},
          },
      },
      // 13. handler inspectVCS
      ToolDef{
          .Name = "inspect_vcs",
          .Description = "结构化查看 Git status、diff、log、branches、conflicts 或 blame。",
          .Parameters = {
              ToolParam{.Name = "action",
                        .Type = "string",
                        .Description = "Git 只读操作",
                        .Enum = {"status", "diff", "log", "branches", "conflicts", "blame"},
                        .Default = base::Json("status")},
              ToolParam{.Name = "paths", .Type = "array", .Description = "可选路径范围", .Items = stringItems()},
              ToolParam{.Name = "revision", .Type = "string", .Description = "diff/log/blame 的 revision"},
              ToolParam{.Name = "limit",
                        .Type = "integer",
                        .Description = "log 最大条数",
                        .Default = base::Json(30.0)},
          },
      },
      // 14. handler applyVCSAction
      ToolDef{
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
                        .Items = stringItems()},
              ToolParam{.Name = "message", .Type = "string", .Description = "commit message"},
              ToolParam{.Name = "target", .Type = "string", .Description = "新分支名"},
              ToolParam{.Name = "dry_run",
                        .Type = "boolean",
                        .Description = "只返回计划，不执行",
                        .Default = base::Json(true)},
          },
      },
      // 15. handler manageDependencies
      ToolDef{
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
                        .Items = stringItems()},
              ToolParam{.Name = "dry_run",
                        .Type = "boolean",
                        .Description = "依赖写操作默认只预览",
                        .Default = base::Json(true)},
              ToolParam{.Name = "background",
                        .Type = "boolean",
                        .Description = "后台运行",
                        .Default = base::Json(true)},
          },
      },
      // 16. handler runQualityScan
      ToolDef{
          .Name = "run_quality_scan",
          .Description = "组合运行 diagnostics 和 tests，形成专业应用开发质量门禁报告。",
          .Parameters = {
              ToolParam{.Name = "include_tests",
                        .Type = "boolean",
                        .Description = "同时运行测试",
                        .Default = base::Json(true)},
              ToolParam{.Name = "background",
                        .Type = "boolean",
                        .Description = "后台执行",
                        .Default = base::Json(true)},
          },
      },
      // 17. handler requestAPI
      ToolDef{
          .Name = "request_api",
          .Description = "发送 HTTP API 请求并返回状态、响应头、耗时和受限响应体；用于本地服务和接口调试。",
          .Parameters = {
              ToolParam{.Name = "method", .Type = "string", .Description = "HTTP 方法"},
              ToolParam{.Name = "url", .Type = "string", .Description = "http/https URL", .Required = true},
              ToolParam{.Name = "headers", .Type = "object", .Description = "请求头"},
              ToolParam{.Name = "body", .Type = "string", .Description = "请求体"},
              ToolParam{.Name = "timeout_seconds",
                        .Type = "integer",
                        .Description = "超时 1-300 秒",
                        .Default = base::Json(30.0)},
              ToolParam{.Name = "max_body_bytes",
                        .Type = "integer",
                        .Description = "最大响应体，默认 1 MiB",
                        .Default = base::Json(1048576.0)},
          },
      },
      // 18. handler runUtility
      ToolDef{
          .Name = "run_utility",
          .Description = "运行无副作用开发者实用工具：JSON、Base64、hex、URL、hash、UUID、时间和正则。",
          .Parameters = {
              ToolParam{.Name = "domain",
                        .Type = "string",
                        .Description = "工具领域",
                        .Required = true,
                        .Enum = {"json", "base64", "hex", "url", "hash", "uuid", "time", "regex"},
                        .Default = base::Json("")},
              ToolParam{.Name = "operation", .Type = "string", .Description = "领域内操作", .Required = true},
              ToolParam{.Name = "input", .Type = "string", .Description = "输入文本"},
              ToolParam{.Name = "options", .Type = "object", .Description = "操作选项"},
          },
      },
      // 19. handler configureAutomation
      ToolDef{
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
      },
      // 20. handler automationStatus
      ToolDef{
          .Name = "automation_status",
          .Description = "查看已热注册 hook、同步模式、watcher、debounce 和最近自动检查 Job。",
      },
  };
}

}  // namespace devtools
