// Typed readers for the fields of records decoded from generic JSON values.
// They follow the decoder conventions every wire record shares: unknown keys
// are ignored, a missing key or null leaves the target as it is, and a value
// of the wrong type is an error reading
// "json: cannot unmarshal <type> into field \"<key>\" of type <T>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace base {

// The JSON kind of a value as decoder errors name it: "null", "bool",
// "string", "number", "array" or "object".
std::string_view jsonTypeName(const Json& value);

// "json: cannot unmarshal <type of value> into field \"<key>\" of type <want>".
Error fieldTypeError(std::string_view key, const Json& value, std::string_view want);

// "json: cannot unmarshal <type of value> into value of type <record>", for a
// record that is not an object.
Error recordTypeError(std::string_view record, const Json& value);

// Field readers over one object. Each returns an absent error when the key is
// missing or null (the target keeps its value) or when it stored the value.
// Error texts name the key prefixed with `prefix` (e.g. "parameters."), so
// nested records can say where the bad value sat.
class ObjectReader {
 public:
  explicit ObjectReader(const Json& obj, std::string prefix = {}) : obj_(obj), prefix_(std::move(prefix)) {}

  // The value under `key`, or nullptr when it is missing or null.
  const Json* find(std::string_view key) const;

  // The key as error texts show it.
  std::string path(std::string_view key) const { return prefix_ + std::string(key); }

  Error str(std::string_view key, std::string& out) const;
  // Present (even when empty) once the key holds a string.
  Error optionalStr(std::string_view key, std::optional<std::string>& out) const;
  Error boolean(std::string_view key, bool& out) const;
  // Whole numbers in the int64 range only.
  Error integer(std::string_view key, int64_t& out) const;
  Error optionalInteger(std::string_view key, std::optional<int64_t>& out) const;
  // Whole numbers in the uint64 range only.
  Error unsignedInteger(std::string_view key, uint64_t& out) const;
  Error number(std::string_view key, double& out) const;
  Error strings(std::string_view key, std::vector<std::string>& out) const;
  // An object of generic values, copied.
  Error object(std::string_view key, std::optional<Json>& out) const;
  // A list whose elements are objects of generic values (or null).
  Error objects(std::string_view key, std::vector<Json>& out) const;
  // Any value but null, copied.
  Error any(std::string_view key, std::optional<Json>& out) const;
  // RFC 3339 text; text that does not parse fails with the parser's error.
  Error time(std::string_view key, Time& out) const;
  Error optionalTime(std::string_view key, std::optional<Time>& out) const;

 private:
  Error typeError(std::string_view key, const Json& value, std::string_view want) const;

  const Json& obj_;
  std::string prefix_;
};

}  // namespace base
