// Reading arguments against a tool's definition.
#include "devtools/core/tool_spec.h"

#include "base/log.h"
#include "devtools/core/argument_readers.h"

namespace devtools {

const pluginsdk::ToolParam* toolArguments::declared(std::string_view name) const {
  for (const auto& param : def_.Parameters) {
    if (param.Name == name) return &param;
  }
  if (!misuse_) misuse_ = base::errorf("reads undeclared parameter {}", base::quote(name));
  return nullptr;
}

base::Json toolArguments::declaredDefault(std::string_view name) const {
  const pluginsdk::ToolParam* param = declared(name);
  if (param == nullptr || !param->Default) return nullptr;
  return *param->Default;
}

void toolArguments::checkFallback(std::string_view name) const {
  const pluginsdk::ToolParam* param = declared(name);
  if (param != nullptr && param->Default && !param->Default->is_null() && !misuse_) {
    misuse_ = base::errorf("restates the declared default of {}", base::quote(name));
  }
}

std::string toolArguments::text(std::string_view name) const {
  base::Json def = declaredDefault(name);
  return stringValue(args_, name, def.is_null() ? std::string() : base::textForm(def));
}

std::string toolArguments::text(std::string_view name, std::string fallback) const {
  checkFallback(name);
  return stringValue(args_, name, std::move(fallback));
}

bool toolArguments::flag(std::string_view name) const {
  base::Json def = declaredDefault(name);
  return boolValue(args_, name, def.is_boolean() && def.get<bool>());
}

bool toolArguments::flag(std::string_view name, bool fallback) const {
  checkFallback(name);
  return boolValue(args_, name, fallback);
}

int64_t toolArguments::integer(std::string_view name) const {
  base::Json def = declaredDefault(name);
  return intValue(args_, name, def.is_number() ? def.get<int64_t>() : 0);
}

int64_t toolArguments::integer(std::string_view name, int64_t fallback) const {
  checkFallback(name);
  return intValue(args_, name, fallback);
}

base::Result<std::vector<std::string>> toolArguments::textList(std::string_view name) const {
  (void)declared(name);
  return stringSliceValue(args_, name);
}

const base::Json* toolArguments::member(std::string_view name) const {
  (void)declared(name);
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(std::string(name));
  return it == args_.end() ? nullptr : &*it;
}

bool toolArguments::given(std::string_view name) const {
  const base::Json* value = member(name);
  return value != nullptr && !value->is_null();
}

base::Json toolArguments::object(std::string_view name) const {
  const base::Json* value = member(name);
  return value != nullptr && value->is_object() ? *value : base::Json();
}

base::Json toolArguments::number(std::string_view name) const {
  const base::Json* value = member(name);
  return value != nullptr && value->is_number() ? *value : base::Json();
}

pluginsdk::ToolOutcome toolDefinitionMisuse(const pluginsdk::ToolDef& def, const base::Error& misuse) {
  // A programming error: the catalogue's tests keep it from shipping.
  base::processLogger().error("devtools.tool_definition_misuse",
                              {{"component", "devtools"}, {"tool", def.Name}, {"err", misuse.text()}});
  pluginsdk::ToolResult result;
  result.Success = false;
  result.Error = def.Name + " " + misuse.text();
  return {std::move(result), {}};
}

}  // namespace devtools
