// The readers every tool handler uses on its argument map, and the builder of
// its structured result, so that all tools read arguments and shape results
// the same way. A wrongly typed argument falls back to the reader's default
// (only list arguments fail); arguments that are not an object read as empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "pluginsdk/records.h"

namespace devtools {

// The value's default text form, trimmed; the default when the key is
// missing or null, or the text is empty or "<nil>". Numbers arrive as their
// text: 12 as "12", 1048576 as "1.048576e+06".
std::string stringValue(const base::Json& args, std::string_view key, std::string def);

// A flag as itself; a text (trimmed) that is one of 1 t T TRUE true True or
// 0 f F FALSE false False; anything else gives the default.
bool boolValue(const base::Json& args, std::string_view key, bool def);

// A number truncated toward zero; a text (trimmed) holding a base-10 integer
// with an optional sign. Anything else, and a value outside the 64-bit range,
// gives the default. No bounds are applied: each handler applies its own.
int64_t intValue(const base::Json& args, std::string_view key, int64_t def);

// Missing or null: an empty list. A list: each element's default text form,
// trimmed, leaving out empty ones (null stays as "<nil>"). Anything else
// fails with "<key> must be an array of strings".
base::Result<std::vector<std::string>> stringSliceValue(const base::Json& args, std::string_view key);

// A successful result whose output is the value as indented canonical JSON
// and whose data is the value when it is an object, else {"result": value}.
// A value that cannot be encoded (a non-finite number) gives a failed result
// carrying the encoding error, with no output and no data.
pluginsdk::ToolResult structuredResult(const base::Json& value);

// Records (anything with a writeJson overload) as a list of embedded
// records for a result map, keeping each record's own key order; null when
// there are none, as a list never filled is written.
template <typename Record>
base::Json recordList(const std::vector<Record>& items) {
  if (items.empty()) return nullptr;
  base::Json list = base::Json::array();
  for (const auto& item : items) {
    auto g = base::recordJson(item);
    list.push_back(g.ok() ? std::move(*g) : base::Json());
  }
  return list;
}

}  // namespace devtools
