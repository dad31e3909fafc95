// The tools as an MCP client sees them: each of the plug-in's tool
// definitions (as its load answer lists them) becomes a record with its
// name, its description and an input schema, a JSON Schema object made from
// the parameter list.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "pluginsdk/records.h"

namespace mcp {

// {"type": "object", "properties": {...}, "required": [...]}: each parameter
// with its type, description, enumeration, items and properties as declared.
// A declared default is kept only where it can apply: on an optional
// parameter, and inside its enumeration when it has one.
base::Json inputSchema(const pluginsdk::ToolDef& def);

// {"name", "description", "inputSchema"} for one definition from the wire.
base::Result<base::Json> mcpTool(const base::Json& definition);

// The tools of a load answer's "tools" list, in its order. Definitions that
// cannot be read are left out and reported in `rejected`.
struct ToolCatalogue {
  std::vector<base::Json> tools;
  std::vector<std::string> rejected;  // one reason per definition left out
};
ToolCatalogue mcpTools(const base::Json& definitions);

}  // namespace mcp
