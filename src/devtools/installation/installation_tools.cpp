// install_app: the installer's actions as a tool.
#include "devtools/installation/installation_tools.h"

#include <utility>

namespace devtools {
namespace {

using pluginsdk::ToolDef;
using pluginsdk::ToolParam;

ToolDef installAppDefinition() {
  return ToolDef{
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
                        .Items = textItemsSchema()},
              ToolParam{.Name = "force",
                        .Type = "boolean",
                        .Description = "即使已存在也重新安装",
                        .Default = base::Json(false)},
              ToolParam{.Name = "log_cursor",
                        .Type = "integer",
                        .Description = "只返回该字节位置之后的日志",
                        .Default = base::Json(0.0)},
          },
      };
}

installAppArgs decodeInstallApp(const toolArguments& args) {
  return {args.text("action"), args.textList("dependencies"), args.flag("force"), args.integer("log_cursor")};
}

}  // namespace

// The installer reaches the load through its own services; the parameter
// keeps every feature's tool list taking the same first argument.
std::vector<toolSpec> installationTools(std::shared_ptr<developerServices>,
                                        std::shared_ptr<dependencyInstaller> installer) {
  return {
      defineTool<installAppArgs>(installAppDefinition(), decodeInstallApp,
                                 [installer](const base::ContextPtr& ctx, const installAppArgs& args) {
                                   return installer->installApp(ctx, args);
                                 }),
  };
}

}  // namespace devtools
