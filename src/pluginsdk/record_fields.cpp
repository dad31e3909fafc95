// The non-template readers of table records.
#include "pluginsdk/record_fields.h"

#include <cmath>

#include "base/error.h"

namespace pluginsdk::fields {

base::Error readValue(const base::Json& v, const std::string& path, int64_t& out) {
  if (!v.is_number()) return base::fieldTypeError(path, v, "int64");
  // The bounds are -2^63, which fits and is let in, and 2^63, one past the largest int64_t and so
  // refused. 3.0 reads as 3; 3.5 is an error.
  const double d = v.get<double>();
  // Whole numbers inside the 64-bit range only: anything else would wrap.
  if (std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) {
    return base::errorf("json: cannot unmarshal number {} into field \"{}\" of type int64", base::formatNumberText(d),
                        path);
  }
  out = static_cast<int64_t>(d);
  return {};
}

base::Error readValue(const base::Json& v, const std::string& path, std::map<std::string, std::string>& out) {
  if (!v.is_object()) return base::fieldTypeError(path, v, "map[string]string");
  std::map<std::string, std::string> texts;
  for (const auto& [key, item] : v.items()) {
    if (item.is_null()) {
      // Indexing alone inserts the key with empty text, so {"a": null} keeps "a" as "".
      texts[key];
      continue;
    }
    if (!item.is_string()) return base::fieldTypeError(path + "." + key, item, "string");
    texts[key] = item.get<std::string>();
  }
  // Assigned only once every entry has passed, so an error leaves `out` as it was; success
  // replaces its old entries.
  out = std::move(texts);
  return {};
}

}  // namespace pluginsdk::fields
