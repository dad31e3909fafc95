// Argument readers and the structured result builder shared by all tools.
#include "devtools/core/argument_readers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/paths.h"

namespace devtools {
namespace {

// The argument under `key`, or nothing when it is missing or null, or when
// the arguments are not an object at all.
const base::Json* argument(const base::Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<bool> parseBoolWord(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") return true;
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") return false;
  return std::nullopt;
}

// A decimal integer with an optional sign and nothing else.
std::optional<int64_t> parseDecimalInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a minus sign but no plus.
  std::string_view number = text.front() == '-' ? text : digits;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, 10);
  if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// The integer part of a double, when it fits in 64 bits.
std::optional<int64_t> truncateToInteger(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double whole = std::trunc(value);
  // -2^63 is representable exactly; 2^63 is the first value past the top.
  constexpr double limit = 9223372036854775808.0;
  if (whole < -limit || whole >= limit) return std::nullopt;
  return static_cast<int64_t>(whole);
}

}  // namespace

std::string stringValue(const base::Json& args, std::string_view key, std::string def) {
  const base::Json* value = argument(args, key);
  if (value == nullptr) return def;
  std::string text = base::trimSpace(base::textForm(*value));
  if (text.empty() || text == "<nil>") return def;
  return text;
}

bool boolValue(const base::Json& args, std::string_view key, bool def) {
  const base::Json* value = argument(args, key);
  if (value == nullptr) return def;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_string()) {
    return parseBoolWord(base::trimSpace(value->get_ref<const std::string&>())).value_or(def);
  }
  return def;
}

int64_t intValue(const base::Json& args, std::string_view key, int64_t def) {
  const base::Json* value = argument(args, key);
  if (value == nullptr) return def;
  switch (value->type()) {
    case base::Json::value_t::number_integer:
      return value->get<int64_t>();
    case base::Json::value_t::number_unsigned: {
      auto unsignedValue = value->get<uint64_t>();
      if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return def;
      return static_cast<int64_t>(unsignedValue);
    }
    case base::Json::value_t::number_float:
      return truncateToInteger(value->get<double>()).value_or(def);
    case base::Json::value_t::string:
      return parseDecimalInteger(base::trimSpace(value->get_ref<const std::string&>())).value_or(def);
    default:
      return def;
  }
}

base::Result<std::vector<std::string>> stringSliceValue(const base::Json& args, std::string_view key) {
  const base::Json* value = argument(args, key);
  std::vector<std::string> items;
  if (value == nullptr) return items;
  if (!value->is_array()) {
    return base::Error::make(std::string(key) + " must be an array of strings", base::ErrorKind::invalidArgument);
  }
  // Arguments from the host are generic values, so even a list of texts is
  // read element by element: trimmed, empty ones left out.
  items.reserve(value->size());
  for (const auto& element : *value) {
    std::string text = base::trimSpace(base::textForm(element));
    if (!text.empty()) items.push_back(std::move(text));
  }
  return items;
}

pluginsdk::ToolResult structuredResult(const base::Json& value) {
  pluginsdk::ToolResult result;
  auto encoded = base::encodeJsonIndent(value);
  if (!encoded.ok()) {
    result.Success = false;
    result.Error = encoded.error().text();
    return result;
  }
  result.Success = true;
  result.Output = std::move(*encoded);
  result.Data = value.is_object() ? value : base::Json::object({{"result", value}});
  return result;
}

}  // namespace devtools
