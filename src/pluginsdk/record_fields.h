// Records written and read through a table of their fields instead of a
// hand-written converter each. A record lists its fields once, in key order,
// by specialising `recordFields`:
//
//   template <> struct recordFields<RoutingEntry> {
//     static constexpr std::string_view name = "RoutingEntry";
//     static constexpr auto list = std::tuple{always("routing_key", &RoutingEntry::RoutingKey), ...};
//   };
//
// Writing follows the wire's omission rules: a field marked `always` is
// written whatever its value (an empty list or absent value as null); any
// other field is left out when empty (empty text, false, zero, an empty list
// or map) or, for optional values, absent, while a present optional value is
// written even when empty. Generic values come in two shapes: `anyValue`
// (left out when absent or null) and `object` (an object of generic values,
// also left out when empty). Reading follows the shared decoder
// conventions: unknown keys are ignored, a missing key or null keeps the zero
// value, and a value of the wrong type is an error naming the key.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_fields.h"
#include "base/result.h"

namespace pluginsdk {

// Specialised once per record (see above).
template <typename Record>
struct recordFields;

template <typename T>
concept tableRecord = requires {
  recordFields<T>::name;
  recordFields<T>::list;
};

namespace fields {

enum class keep { always, unlessEmpty };
enum class shape { plain, anyValue, object };

template <typename Record, typename T>
struct field {
  std::string_view key;
  T Record::*member;
  keep rule;
  shape form;
};

template <typename Record, typename T>
constexpr field<Record, T> always(std::string_view key, T Record::*member) {
  return {key, member, keep::always, shape::plain};
}
template <typename Record, typename T>
constexpr field<Record, T> unlessEmpty(std::string_view key, T Record::*member) {
  return {key, member, keep::unlessEmpty, shape::plain};
}
// A generic value; written when present and not null.
template <typename Record>
constexpr field<Record, std::optional<base::Json>> anyValue(std::string_view key,
                                                           std::optional<base::Json> Record::*member) {
  return {key, member, keep::unlessEmpty, shape::anyValue};
}
// A generic value written always (null when absent).
template <typename Record>
constexpr field<Record, std::optional<base::Json>> alwaysAnyValue(std::string_view key,
                                                                 std::optional<base::Json> Record::*member) {
  return {key, member, keep::always, shape::anyValue};
}
// An object of generic values; written when it holds a key.
template <typename Record>
constexpr field<Record, std::optional<base::Json>> object(std::string_view key,
                                                         std::optional<base::Json> Record::*member) {
  return {key, member, keep::unlessEmpty, shape::object};
}

// The fields of a record that extends another: the base's, then its own.
template <typename Base, typename... Own>
constexpr auto extending(std::tuple<Own...> own) {
  return std::tuple_cat(recordFields<Base>::list, own);
}

// --- emptiness ---

inline bool isEmpty(const std::string& v) { return v.empty(); }
inline bool isEmpty(bool v) { return !v; }
inline bool isEmpty(int64_t v) { return v == 0; }
inline bool isEmpty(double v) { return v == 0; }
template <typename T>
bool isEmpty(const std::optional<T>& v) {
  return !v.has_value();
}
template <typename T>
bool isEmpty(const std::vector<T>& v) {
  return v.empty();
}
inline bool isEmpty(const std::map<std::string, std::string>& v) { return v.empty(); }
template <tableRecord T>
bool isEmpty(const T&) {
  return false;  // a nested record (not optional) is always written
}

// --- writing ---

template <tableRecord Record>
void writeRecord(base::JsonWriter& w, const Record& record);

inline void writeValue(base::JsonWriter& w, const std::string& v) { w.string(v); }
inline void writeValue(base::JsonWriter& w, bool v) { w.boolean(v); }
inline void writeValue(base::JsonWriter& w, int64_t v) { w.number(static_cast<double>(v)); }
inline void writeValue(base::JsonWriter& w, double v) { w.number(v); }
inline void writeValue(base::JsonWriter& w, const base::Json& v) { w.value(v); }
inline void writeValue(base::JsonWriter& w, const std::map<std::string, std::string>& v) {
  w.beginObject();
  for (const auto& [key, text] : v) {
    w.key(key);
    w.string(text);
  }
  w.endObject();
}
template <tableRecord Record>
void writeValue(base::JsonWriter& w, const Record& v) {
  writeRecord(w, v);
}
template <typename T>
void writeValue(base::JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    writeValue(w, *v);
  } else {
    w.null();
  }
}
template <typename T>
void writeValue(base::JsonWriter& w, const std::vector<T>& v) {
  if (v.empty()) {  // a list never filled
    w.null();
    return;
  }
  w.beginArray();
  for (const auto& item : v) writeValue(w, item);
  w.endArray();
}

// `Holder` is the record itself or one that extends it.
template <typename Holder, typename Record, typename T>
void writeField(base::JsonWriter& w, const Holder& record, const field<Record, T>& f) {
  const T& value = record.*(f.member);
  if (f.rule == keep::unlessEmpty) {
    if constexpr (std::is_same_v<T, std::optional<base::Json>>) {
      if (!value || value->is_null()) return;
      if (f.form == shape::object && value->empty()) return;
    } else {
      if (isEmpty(value)) return;
    }
  }
  w.key(f.key);
  writeValue(w, value);
}

template <tableRecord Record>
void writeRecord(base::JsonWriter& w, const Record& record) {
  w.beginObject();
  std::apply([&](const auto&... f) { (writeField(w, record, f), ...); }, recordFields<Record>::list);
  w.endObject();
}

// --- reading ---

template <tableRecord Record>
base::Result<Record> readRecord(const base::Json& value, const std::string& prefix);

// One value found under `path` (never null) into `out`.
inline base::Error readValue(const base::Json& v, const std::string& path, std::string& out) {
  if (!v.is_string()) return base::fieldTypeError(path, v, "string");
  out = v.get<std::string>();
  return {};
}
inline base::Error readValue(const base::Json& v, const std::string& path, bool& out) {
  if (!v.is_boolean()) return base::fieldTypeError(path, v, "bool");
  out = v.get<bool>();
  return {};
}
base::Error readValue(const base::Json& v, const std::string& path, int64_t& out);
inline base::Error readValue(const base::Json& v, const std::string& path, double& out) {
  if (!v.is_number()) return base::fieldTypeError(path, v, "float64");
  out = v.get<double>();
  return {};
}
base::Error readValue(const base::Json& v, const std::string& path, std::map<std::string, std::string>& out);
template <tableRecord Record>
base::Error readValue(const base::Json& v, const std::string& path, Record& out) {
  if (!v.is_object()) return base::fieldTypeError(path, v, recordFields<Record>::name);
  auto record = readRecord<Record>(v, path + ".");
  if (!record.ok()) return record.error();
  out = std::move(*record);
  return {};
}
template <typename T>
base::Error readValue(const base::Json& v, const std::string& path, std::optional<T>& out) {
  T value{};
  if (base::Error err = readValue(v, path, value)) return err;
  out = std::move(value);
  return {};
}
// How decoding errors name an element type.
template <typename T>
std::string typeName() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (tableRecord<T>) {
    return std::string(recordFields<T>::name);
  } else {
    return "value";
  }
}

template <typename T>
base::Error readValue(const base::Json& v, const std::string& path, std::vector<T>& out) {
  if (!v.is_array()) return base::fieldTypeError(path, v, "[]" + typeName<T>());
  std::vector<T> items;
  items.reserve(v.size());
  for (const auto& item : v) {
    T element{};
    if (!item.is_null()) {
      if (base::Error err = readValue(item, path, element)) return err;
    }
    items.push_back(std::move(element));
  }
  out = std::move(items);
  return {};
}

template <typename Holder, typename Record, typename T>
base::Error readField(const base::ObjectReader& r, Holder& record, const field<Record, T>& f) {
  const base::Json* v = r.find(f.key);
  if (v == nullptr) return {};
  if constexpr (std::is_same_v<T, std::optional<base::Json>>) {
    if (f.form == shape::object && !v->is_object()) return base::fieldTypeError(r.path(f.key), *v, "map[string]any");
    record.*(f.member) = *v;
    return {};
  } else {
    return readValue(*v, r.path(f.key), record.*(f.member));
  }
}

template <tableRecord Record>
base::Result<Record> readRecord(const base::Json& value, const std::string& prefix) {
  Record record{};
  if (value.is_null()) return record;
  if (!value.is_object()) return base::recordTypeError(recordFields<Record>::name, value);
  base::ObjectReader r(value, prefix);
  base::Error err;
  std::apply([&](const auto&... f) { ((err = err ? err : readField(r, record, f)), ...); },
             recordFields<Record>::list);
  if (err) return err;
  return record;
}

}  // namespace fields

// Every table record writes itself like the hand-written ones.
template <tableRecord Record>
void writeJson(base::JsonWriter& w, const Record& record) {
  fields::writeRecord(w, record);
}

// Reads a table record from a generic value (null: the zero record).
template <tableRecord Record>
base::Result<Record> recordFromJson(const base::Json& value) {
  return fields::readRecord<Record>(value, {});
}

}  // namespace pluginsdk
