// The typed setting readers: every failure or unusable value gives the
// caller's default, so a broken or missing setting never stops a feature.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/paths.h"
#include "base/saturated_integer.h"
#include "devtools/core/setting_keys.h"
#include "devtools/core/store.h"

namespace devtools {
namespace {

// Folds a null store, a missing row, a failed query and stored text that is not JSON into one
// absent value, so the readers below need a single test for their fallback. A stored JSON null
// still counts as a value and goes on to their type checks.
std::optional<base::Json> storedValue(developerStore* store, std::string_view key) {
  if (store == nullptr) return std::nullopt;
  base::Result<base::Json> value = store->settingValue(key);
  if (!value.ok()) return std::nullopt;
  return std::move(*value);
}

// A whole decimal number with an optional sign and nothing else around it,
// in the int64 range.
std::optional<int64_t> parseWholeDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    // The sign is taken off by hand because from_chars accepts no '+' at all and no '-' for an
    // unsigned target.
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > maxPositive + 1) return std::nullopt;
    // The magnitude 9223372036854775808 has no positive int64 form, so its negative is returned as
    // the minimum directly instead of by negating a cast.
    return magnitude == maxPositive + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > maxPositive) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

// Matching is exact: "yes", "tRUE" or " true" gives no answer, and boolSetting then uses its
// fallback.
std::optional<bool> parseTruthWord(std::string_view text) {
  for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == word) return true;
  }
  for (std::string_view word : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == word) return false;
  }
  return std::nullopt;
}

}  // namespace

int64_t intSetting(developerStore* store, std::string_view key, int64_t fallback) {
  std::optional<base::Json> value = storedValue(store, key);
  if (!value) return fallback;
  if (value->is_number()) {
    // Numbers pass through double, so integers beyond 2^53 may lose their last digits, while the
    // string "9007199254740993" is parsed exactly. NaN has no integer to stand for it and takes
    // the fallback.
    const double number = value->get<double>();
    return std::isnan(number) ? fallback : base::saturatedInteger(number);
  }
  if (value->is_string()) return parseWholeDecimal(value->get_ref<const std::string&>()).value_or(fallback);
  return fallback;
}

bool boolSetting(developerStore* store, std::string_view key, bool fallback) {
  std::optional<base::Json> value = storedValue(store, key);
  if (!value) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_string()) return parseTruthWord(value->get_ref<const std::string&>()).value_or(fallback);
  // A JSON number lands here, so a stored 1 gives the fallback although the string "1" reads as
  // true.
  return fallback;
}

std::string stringSetting(developerStore* store, std::string_view key, std::string_view fallback) {
  std::optional<base::Json> value = storedValue(store, key);
  if (!value) return std::string(fallback);
  std::string text = base::trimSpace(base::textForm(*value));
  // Blank text counts as unset: "  " stored for automation_mode reads as "background".
  if (text.empty() || text == "<nil>") return std::string(fallback);
  return text;
}

bool readSetting(developerStore* store, const settingKey<bool>& setting) {
  return boolSetting(store, setting.key, setting.fallback);
}

int64_t readSetting(developerStore* store, const settingKey<int64_t>& setting) {
  return intSetting(store, setting.key, setting.fallback);
}

std::string readSetting(developerStore* store, const settingKey<std::string_view>& setting) {
  return stringSetting(store, setting.key, setting.fallback);
}

}  // namespace devtools
