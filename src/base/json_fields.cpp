// Typed field readers for records decoded from generic JSON values.
#include "base/json_fields.h"

#include <cmath>

namespace base {

// Turns the members of one generic JSON object into typed C++ values, reporting a mismatch as an
// Error value. The typed readers all look their key up through find, and a null pointer from it
// ends the call successfully with the target untouched. A value that is present is then checked
// for kind and, for integers, for range before the target is assigned, so a failed read leaves the
// target as it was. Callers can therefore set defaults first and read fields in any order.
std::string_view jsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "number";
  }
}

Error fieldTypeError(std::string_view key, const Json& value, std::string_view want) {
  return errorf("json: cannot unmarshal {} into field \"{}\" of type {}", jsonTypeName(value), key, want);
}

Error recordTypeError(std::string_view record, const Json& value) {
  return errorf("json: cannot unmarshal {} into value of type {}", jsonTypeName(value), record);
}

// A non-object also gives nullptr, so every reader would succeed on it without storing anything; a
// caller that needs an object must check that itself. The pointer refers into the object being
// read, not to a copy.
const Json* ObjectReader::find(std::string_view key) const {
  if (!obj_.is_object()) return nullptr;
  auto it = obj_.find(key);
  if (it == obj_.end() || it->is_null()) return nullptr;
  return &*it;
}

// With prefix "parameters." and key "mode" the error names "parameters.mode".
Error ObjectReader::typeError(std::string_view key, const Json& value, std::string_view want) const {
  return fieldTypeError(path(key), value, want);
}

Error ObjectReader::str(std::string_view key, std::string& out) const {
  const Json* v = find(key);
  if (!v) return {};
  if (!v->is_string()) return typeError(key, *v, "string");
  // get_ref throws on a kind mismatch, so the check above must come first.
  out = v->get_ref<const std::string&>();
  return {};
}

Error ObjectReader::optionalStr(std::string_view key, std::optional<std::string>& out) const {
  const Json* v = find(key);
  if (!v) return {};
  if (!v->is_string()) return typeError(key, *v, "string");
  out = v->get_ref<const std::string&>();
  return {};
}

Error ObjectReader::boolean(std::string_view key, bool& out) const {
  const Json* v = find(key);
  if (!v) return {};
  if (!v->is_boolean()) return typeError(key, *v, "bool");
  out = v->get<bool>();
  return {};
}

Error ObjectReader::integer(std::string_view key, int64_t& out) const {
  const Json* v = find(key);
  if (!v) return {};
  if (!v->is_number()) return typeError(key, *v, "int");
  double d = v->get<double>();
  // The upper bound is 2^63 itself and is excluded, since no double equals 2^63 - 1; -2^63 is
  // exact and allowed. Casting a double outside this range would be undefined. 1e3 passes as 1000,
  // while 2.5 fails because trunc gives 2.
  if (std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) {
    return errorf("json: cannot unmarshal number {} into field \"{}\" of type int", formatNumberText(d), path(key));
  }
  out = static_cast<int64_t>(d);
  return {};
}

Error ObjectReader::optionalInteger(std::string_view key, std::optional<int64_t>& out) const {
  // Without this check an absent key would store 0 instead of leaving the optional alone.
  if (!find(key)) return {};
  int64_t n = 0;
  if (Error err = integer(key, n)) return err;
  out = n;
  return {};
}

Error ObjectReader::unsignedInteger(std::string_view key, uint64_t& out) const {
  const Json* v = find(key);
  if (!v) return {};
  if (!v->is_number()) return typeError(key, *v, "uint64");
  double d = v->get<double>();
  // The excluded bound is 2^64. Negative zero is not below 0, so it passes and becomes 0.
  if (std::trunc(d) != d || d < 0 || d >= 1.8446744073709552e19) {
    return errorf("json: cannot unmarshal number {} into field \"{}\" of type uint64", formatNumberText(d), path(key));
  }
  out = static_cast<uint64_t>(d);
  return {};
}

Error ObjectReader::number(std::string_view key, double& out) const {
  const Json* v = find(key);
  if (!v) return {};
  if (!v->is_number()) return typeError(key, *v, "float64");
  out = v->get<double>();
  return {};
}

Error ObjectReader::strings(std::string_view key, std::vector<std::string>& out) const {
  const Json* v = find(key);
  if (!v) return {};
  if (!v->is_array()) return typeError(key, *v, "[]string");
  // Collected aside so that a bad later element cannot leave a half-filled target; an empty array
  // does clear it.
  std::vector<std::string> items;
  items.reserve(v->size());
  for (const auto& item : *v) {
    // A null element is an error here, unlike in objects. The message names the element's type but
    // the whole list's key, without an index.
    if (!item.is_string()) return typeError(key, item, "string");
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return {};
}

Error ObjectReader::object(std::string_view key, std::optional<Json>& out) const {
  const Json* v = find(key);
  if (!v) return {};
  if (!v->is_object()) return typeError(key, *v, "map[string]any");
  out = *v;
  return {};
}

Error ObjectReader::objects(std::string_view key, std::vector<Json>& out) const {
  const Json* v = find(key);
  if (!v) return {};
  if (!v->is_array()) return typeError(key, *v, "[]map[string]any");
  // All elements are checked before any is copied. Nulls stay in the list, so its length and
  // positions match the input.
  for (const auto& item : *v) {
    if (!item.is_object() && !item.is_null()) return typeError(key, item, "map[string]any");
  }
  out.assign(v->begin(), v->end());
  return {};
}

Error ObjectReader::any(std::string_view key, std::optional<Json>& out) const {
  if (const Json* v = find(key)) out = *v;
  return {};
}

Error ObjectReader::time(std::string_view key, Time& out) const {
  const Json* v = find(key);
  if (!v) return {};
  if (!v->is_string()) return typeError(key, *v, "time");
  auto t = parseRFC3339(v->get_ref<const std::string&>());
  // The parser's error is passed on as it is, so it does not gain the key or prefix.
  if (!t.ok()) return t.error();
  out = *t;
  return {};
}

Error ObjectReader::optionalTime(std::string_view key, std::optional<Time>& out) const {
  if (!find(key)) return {};
  Time t;
  if (Error err = time(key, t)) return err;
  out = t;
  return {};
}

}  // namespace base
