#include "mcp/json_members.h"

namespace mcp {

const base::Json* memberOf(const base::Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const base::Json& member(const base::Json& obj, std::string_view key) {
  static const base::Json none;
  const base::Json* found = memberOf(obj, key);
  return found != nullptr ? *found : none;
}

std::string textMember(const base::Json& obj, std::string_view key) {
  const base::Json& value = member(obj, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace mcp
