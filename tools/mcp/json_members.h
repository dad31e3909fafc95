// Reading members of generic JSON objects that may not be objects at all:
// every message and result here comes from outside and is read defensively.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace mcp {

// The member, or nullptr when `obj` is no object or lacks the key.
const base::Json* memberOf(const base::Json& obj, std::string_view key);

// The member, or a null value.
const base::Json& member(const base::Json& obj, std::string_view key);

// A string member's text, or empty text.
std::string textMember(const base::Json& obj, std::string_view key);

}  // namespace mcp
