// Tool definitions into MCP tool records.
#include "mcp/tool_schema.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace mcp {
namespace {

// The parameter types a tool may declare; they are JSON Schema's own names.
constexpr std::array<std::string_view, 7> schemaTypes = {"string", "integer", "number", "boolean",
                                                         "array",  "object",  "null"};

// Decides whether propertySchema writes a "default" key. A JSON null counts as no default, and an
// empty Enum means there is no list to check against.
bool defaultApplies(const pluginsdk::ToolParam& param) {
  if (!param.Default || param.Default->is_null() || param.Required) return false;
  if (param.Enum.empty()) return true;
  // Enum entries are compared as strings, so the type test comes before the conversion. With Enum
  // {"1", "2"}, a default of "1" is kept, while the number 1 is dropped.
  return param.Default->is_string() &&
         std::find(param.Enum.begin(), param.Enum.end(), param.Default->get<std::string>()) != param.Enum.end();
}

base::Json propertySchema(const pluginsdk::ToolParam& param) {
  base::Json schema = base::Json::object();
  // An unknown type name would make the whole schema invalid; without
  // "type" the parameter takes any value, which is what the plug-in reads.
  if (std::find(schemaTypes.begin(), schemaTypes.end(), param.Type) != schemaTypes.end()) schema["type"] = param.Type;
  if (!param.Description.empty()) schema["description"] = param.Description;
  if (!param.Enum.empty()) schema["enum"] = param.Enum;
  // Items that are absent, not an object or empty add no key, so an array parameter then places no
  // limit on its elements.
  if (param.Items && param.Items->is_object() && !param.Items->empty()) schema["items"] = *param.Items;
  if (param.Properties && param.Properties->is_object() && !param.Properties->empty()) {
    schema["properties"] = *param.Properties;
  }
  if (defaultApplies(param)) schema["default"] = *param.Default;
  return schema;
}

}  // namespace

base::Json inputSchema(const pluginsdk::ToolDef& def) {
  base::Json properties = base::Json::object();
  base::Json required = base::Json::array();
  for (const pluginsdk::ToolParam& param : def.Parameters) {
    // Skipping here, ahead of both writes, keeps a nameless parameter out of "properties" and
    // "required" alike.
    if (param.Name.empty()) continue;
    properties[param.Name] = propertySchema(param);
    if (param.Required) required.push_back(param.Name);
  }
  // "properties" is present even when empty: a tool without parameters yields {"type": "object",
  // "properties": {}}.
  base::Json schema = base::Json::object({{"type", "object"}, {"properties", std::move(properties)}});
  // The key is left out, not written as an empty array, when every parameter is optional.
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

base::Result<base::Json> mcpTool(const base::Json& definition) {
  auto def = pluginsdk::toolDefFromJson(definition);
  if (!def.ok()) return base::wrap(def.error(), "tool definition");
  if (def->Name.empty()) return base::Error::make("tool definition without a name");
  return base::Json::object(
      {{"name", def->Name}, {"description", def->Description}, {"inputSchema", inputSchema(*def)}});
}

// One bad definition does not stop the rest: of three where the second has no name, two land in
// tools and one reason in rejected. Input that is not an array returns both lists empty, just as
// an empty array does.
ToolCatalogue mcpTools(const base::Json& definitions) {
  ToolCatalogue out;
  if (!definitions.is_array()) return out;
  for (const base::Json& definition : definitions) {
    auto tool = mcpTool(definition);
    if (tool.ok()) {
      out.tools.push_back(std::move(*tool));
    } else {
      out.rejected.push_back(tool.error().text());
    }
  }
  return out;
}

}  // namespace mcp
