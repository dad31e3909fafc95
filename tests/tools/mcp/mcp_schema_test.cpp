// Tool definitions into MCP tool records: the application's real catalogue,
// each tool checked against its own parameter list, the catalogue's subtle
// declarations by hand, and definitions that cannot be read.
#include "mcp/tool_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devtools/app/application.h"

namespace {

using base::Json;
using pluginsdk::ToolDef;

// Each call builds a new application and returns the definitions by value, so a test holds its own
// list and shares nothing with another test.
std::vector<ToolDef> catalogue() { return devtools::developerToolsApplication::newDeveloperToolsApplication()->GetTools(); }

// The tools as the bridge makes them from the load answer's wire form.
mcp::ToolCatalogue fromWire(const std::vector<ToolDef>& defs) {
  // Starts as an explicit array, so an empty definition list still reaches mcpTools as [] and not
  // as null.
  Json wire = Json::array();
  for (const ToolDef& def : defs) {
    auto generic = pluginsdk::toGeneric(def);
    EXPECT_TRUE(generic.ok()) << generic.error().text();
    // A definition that fails to convert has already failed the test above. A null takes its
    // place, so later entries keep their positions and the index-by-index comparison still lines
    // up.
    wire.push_back(generic.ok() ? *generic : Json());
  }
  return mcp::mcpTools(wire);
}

// The result refers into `tools`, so the catalogue must outlive it; pass a named catalogue, not a
// temporary. On a miss the test is marked failed and a static null is returned, which keeps the
// reference valid after the return.
const Json& toolNamed(const mcp::ToolCatalogue& tools, const std::string& name) {
  static const Json none;
  auto it = std::find_if(tools.tools.begin(), tools.tools.end(), [&](const Json& t) { return t["name"] == name; });
  EXPECT_NE(it, tools.tools.end()) << name;
  return it == tools.tools.end() ? none : *it;
}

TEST(McpSchemaTest, EveryCatalogueToolKeepsItsOrderDescriptionAndParameters) {
  const std::vector<ToolDef> defs = catalogue();
  // Pins the catalogue's size: adding or removing a tool fails here until the number is changed
  // with it.
  ASSERT_EQ(defs.size(), 20u);
  const mcp::ToolCatalogue tools = fromWire(defs);
  EXPECT_TRUE(tools.rejected.empty());
  // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(tools.tools.size(), defs.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    const ToolDef& def = defs[i];
    const Json& tool = tools.tools[i];
    // Names the tool in each failure message below, since the loop runs the same checks for every
    // definition.
    SCOPED_TRACE(def.Name);
    EXPECT_EQ(tool["name"], def.Name);
    EXPECT_EQ(tool["description"], def.Description);
    const Json& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"], "object");
    ASSERT_TRUE(schema["properties"].is_object());
    // Together with the lookup of each parameter below, the equal count rules out extra
    // properties. Two parameters of the same name would collapse into one property and fail here.
    EXPECT_EQ(schema["properties"].size(), def.Parameters.size());

    // Collected in declaration order. JSON arrays compare element by element, so the schema must
    // list its required names in that same order.
    Json required = Json::array();
    for (const auto& param : def.Parameters) {
      SCOPED_TRACE(param.Name);
      if (param.Required) required.push_back(param.Name);
      ASSERT_TRUE(schema["properties"].contains(param.Name));
      const Json& property = schema["properties"][param.Name];
      EXPECT_EQ(property["type"], param.Type);
      EXPECT_EQ(property["description"], param.Description);
      if (param.Enum.empty()) {
        // A parameter without an enumeration must lack the key altogether; an empty list would
        // permit no value.
        EXPECT_FALSE(property.contains("enum"));
      } else {
        EXPECT_EQ(property["enum"], Json(param.Enum));
      }
      if (param.Type == "array") {
        EXPECT_EQ(property["items"], Json::parse(R"({"type": "string"})"));
      } else {
        EXPECT_FALSE(property.contains("items"));
      }
      // A default shows only where it can take effect.
      if (property.contains("default")) {
        // The check runs one way: a default shown must belong to an optional parameter, but a
        // declared default that is left out passes here. The hand-written cases in the next test
        // pin such omissions.
        EXPECT_FALSE(param.Required);
        // Stops before the dereference below, which is undefined on an empty optional.
        ASSERT_TRUE(param.Default.has_value());
        EXPECT_EQ(property["default"], *param.Default);
        if (!param.Enum.empty()) {
          EXPECT_NE(std::find(param.Enum.begin(), param.Enum.end(), property["default"].get<std::string>()),
                    param.Enum.end());
        }
      }
    }
    // With no required parameter the key is absent, not an empty array.
    if (required.empty()) {
      EXPECT_FALSE(schema.contains("required"));
    } else {
      EXPECT_EQ(schema["required"], required);
    }
  }
}

TEST(McpSchemaTest, SubtleCatalogueDeclarations) {
  const mcp::ToolCatalogue tools = fromWire(catalogue());
  struct Case {
    std::string tool;
    std::string param;
    Json expected;  // the whole property schema
  } cases[] = {
      // Required with an empty-text default outside its enumeration: the
      // default could never apply, and would contradict the enumeration.
      {"apply_code_action", "action",
       Json::parse(R"({"type": "string", "description": "代码操作", "enum": ["format", "organize_imports"]})")},
      {"run_utility", "domain",
       Json::parse(R"({"type": "string", "description": "工具领域",
                       "enum": ["json", "base64", "hex", "url", "hash", "uuid", "time", "regex"]})")},
      // The empty text is a member here, so the default stays.
      {"configure_automation", "mode",
       Json::parse(R"({"type": "string", "description": "background 不阻塞 Brain；blocking 等检查和感知完成",
                       "enum": ["", "background", "blocking"], "default": ""})")},
      {"inspect_workspace", "section",
       Json::parse(R"({"type": "string", "description": "要查看的部分", "default": "overview",
                       "enum": ["overview", "components", "tasks", "toolchains", "settings", "diagnostics"]})")},
      // No default declared at all, against run_tests' false.
      {"run_task", "background", Json::parse(R"({"type": "boolean", "description": "后台运行；service 任务默认 true"})")},
      {"run_tests", "background", Json::parse(R"({"type": "boolean", "description": "后台执行", "default": false})")},
      {"search_code", "paths",
       Json::parse(R"({"type": "array", "description": "相对 workspace 的文件或目录范围", "items": {"type": "string"}})")},
      {"configure_workspace", "settings", Json::parse(R"({"type": "object", "description": "仅传要修改的设置"})")},
      {"request_api", "max_body_bytes",
       Json::parse(R"({"type": "integer", "description": "最大响应体，默认 1 MiB", "default": 1048576})")},
  };
  for (const Case& c : cases) {
    // Compares the whole property, so a surplus key such as an unwanted default fails as surely as
    // a missing one.
    EXPECT_EQ(toolNamed(tools, c.tool)["inputSchema"]["properties"][c.param], c.expected) << c.tool << "." << c.param;
  }
  // A tool without parameters still gets an object schema with an empty properties map, and no
  // required key.
  EXPECT_EQ(toolNamed(tools, "devtools_info")["inputSchema"], Json::parse(R"({"type": "object", "properties": {}})"));
  EXPECT_EQ(toolNamed(tools, "apply_code_action")["inputSchema"]["required"], Json::parse(R"(["action", "targets"])"));
}

TEST(McpSchemaTest, UnreadableDefinitionsAreLeftOutAndTheRestKeepTheirOrder) {
  // Six entries, three of them unusable as a whole: a bare string, an object without a name, and
  // one whose parameters are text instead of a list. The entry "first" shows that leaving
  // parameters out is allowed.
  const Json wire = Json::parse(R"([
    {"name": "first", "description": "d1"},
    "not a definition",
    {"description": "no name"},
    {"name": "bad_params", "parameters": "none"},
    {"name": "odd_type", "parameters": [{"name": "x", "type": "int", "description": "?", "required": true},
                                         {"type": "string", "description": "nameless"}]},
    {"name": "last", "description": "d2", "parameters": [{"name": "n", "type": "integer", "default": 3}]}
  ])");
  const mcp::ToolCatalogue tools = mcp::mcpTools(wire);
  ASSERT_EQ(tools.tools.size(), 3u);
  EXPECT_EQ(tools.tools[0]["name"], "first");
  EXPECT_EQ(tools.tools[1]["name"], "odd_type");
  EXPECT_EQ(tools.tools[2]["name"], "last");
  // Three kept and three rejected account for all six entries. The nameless parameter inside
  // odd_type costs only itself, so its tool is not counted as rejected.
  EXPECT_EQ(tools.rejected.size(), 3u);
  // An unknown type name would make the schema invalid: the parameter then
  // takes any value; a parameter without a name cannot be offered.
  EXPECT_EQ(tools.tools[1]["inputSchema"],
            Json::parse(R"({"type": "object", "properties": {"x": {"description": "?"}}, "required": ["x"]})"));
  // The parameter declares no description, and none is made up for it.
  EXPECT_EQ(tools.tools[2]["inputSchema"]["properties"]["n"], Json::parse(R"({"type": "integer", "default": 3})"));
  // Input that is not an array at all yields an empty catalogue.
  EXPECT_TRUE(mcp::mcpTools(Json::object()).tools.empty());
}

}  // namespace
