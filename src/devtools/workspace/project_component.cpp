// Components and tasks to and from JSON, in their key order with their
// omission rules.
#include "devtools/workspace/project_component.h"

#include <utility>

#include "base/json_fields.h"

namespace devtools {
namespace {

using base::ObjectReader;

// The element type selects the writeJson overload, so one template serves components and tasks. An
// empty vector still writes both brackets.
template <typename Record>
void writeList(base::JsonWriter& w, const std::vector<Record>& items) {
  w.beginArray();
  for (const auto& item : items) writeJson(w, item);
  w.endArray();
}

// A map of text to text; a wrong value type names the key.
base::Error readStringMap(const ObjectReader& r, std::string_view key, std::map<std::string, std::string>& out) {
  const base::Json* v = r.find(key);
  if (!v) return {};
  if (!v->is_object()) return base::fieldTypeError(r.path(key), *v, "map[string]string");
  // Entries are gathered in a local map and moved out only at the end, so a bad entry leaves the
  // caller's map as it was.
  std::map<std::string, std::string> items;
  for (const auto& [name, item] : v->items()) {
    if (item.is_null()) {
      items[name];  // null decodes to the empty text
      continue;
    }
    // The error names the map's key, not the entry: a number under "env" is reported against
    // "env", whatever the variable is called.
    if (!item.is_string()) return base::fieldTypeError(r.path(key), item, "string");
    items[name] = item.get<std::string>();
  }
  out = std::move(items);
  return {};
}

// Handles what all records share: null gives a default record, a non-object is an error under the
// given type name, and otherwise the callback fills the fields. When the callback fails, the
// partly filled record is dropped.
template <typename Record, typename Read>
base::Result<Record> readRecord(const base::Json& value, std::string_view name, Read read) {
  Record record;
  if (value.is_null()) return record;
  if (!value.is_object()) return base::recordTypeError(name, value);
  ObjectReader r(value);
  if (base::Error err = read(r, record)) return err;
  return record;
}

// Null is accepted at both levels, but differently: null for the list gives no records, while
// [null] gives one empty record, because each item goes through readOne. The first bad item fails
// the whole list, so callers never get a shortened one.
template <typename Record, typename ReadOne>
base::Result<std::vector<Record>> readList(const base::Json& value, std::string_view name, ReadOne readOne) {
  std::vector<Record> list;
  if (value.is_null()) return list;
  if (!value.is_array()) return base::recordTypeError(name, value);
  list.reserve(value.size());
  for (const auto& item : value) {
    auto record = readOne(item);
    if (!record.ok()) return record.error();
    list.push_back(std::move(*record));
  }
  return list;
}

}  // namespace

// The order of these calls is the key order of the output. The reader looks fields up by name, so
// a new field has to be added both here and there to survive a round trip.
void writeJson(base::JsonWriter& w, const projectComponent& component) {
  w.beginObject();
  w.key("id"); w.string(component.ID);
  w.key("name"); w.string(component.Name);
  w.key("root"); w.string(component.Root);
  w.key("relative_root"); w.string(component.RelativeRoot);
  w.key("language"); w.string(component.Language);
  w.key("build_system"); w.string(component.BuildSystem);
  w.key("markers"); w.stringList(component.Markers);
  w.endObject();
}

void writeJson(base::JsonWriter& w, const projectTask& task) {
  w.beginObject();
  w.key("id"); w.string(task.ID);
  w.key("name"); w.string(task.Name);
  w.key("kind"); w.string(task.Kind);
  w.key("component_id"); w.string(task.ComponentID);
  w.key("command"); w.string(task.Command);
  w.key("args"); w.stringList(task.Args);
  w.key("dir"); w.string(task.Dir);
  // Unlike args, which is written even when empty, env disappears when empty. The reader treats a
  // missing key as an empty map, so nothing is lost.
  if (!task.Env.empty()) {
    w.key("env");
    w.beginObject();
    // Env is a std::map, so names come out in byte order and equal tasks give identical text.
    for (const auto& [name, value] : task.Env) {
      w.key(name);
      w.string(value);
    }
    w.endObject();
  }
  w.key("source"); w.string(task.Source);
  if (!task.Description.empty()) { w.key("description"); w.string(task.Description); }
  w.endObject();
}

void writeJson(base::JsonWriter& w, const std::vector<projectComponent>& components) { writeList(w, components); }

void writeJson(base::JsonWriter& w, const std::vector<projectTask>& tasks) { writeList(w, tasks); }

base::Result<projectComponent> projectComponentFromJson(const base::Json& value) {
  return readRecord<projectComponent>(value, "projectComponent", [](const ObjectReader& r, projectComponent& c) {
    base::Error err;
    // Each assignment is tested as it is made, and || stops at the first field that fails, so err
    // holds that field's error and later fields are not read.
    if ((err = r.str("id", c.ID)) || (err = r.str("name", c.Name)) || (err = r.str("root", c.Root)) ||
        (err = r.str("relative_root", c.RelativeRoot)) || (err = r.str("language", c.Language)) ||
        (err = r.str("build_system", c.BuildSystem)) || (err = r.strings("markers", c.Markers))) {
      return err;
    }
    return base::Error();
  });
}

base::Result<projectTask> projectTaskFromJson(const base::Json& value) {
  return readRecord<projectTask>(value, "projectTask", [](const ObjectReader& r, projectTask& t) {
    base::Error err;
    // Same chain as for components, with env going through readStringMap because its values need
    // checking one by one.
    if ((err = r.str("id", t.ID)) || (err = r.str("name", t.Name)) || (err = r.str("kind", t.Kind)) ||
        (err = r.str("component_id", t.ComponentID)) || (err = r.str("command", t.Command)) ||
        (err = r.strings("args", t.Args)) || (err = r.str("dir", t.Dir)) || (err = readStringMap(r, "env", t.Env)) ||
        (err = r.str("source", t.Source)) || (err = r.str("description", t.Description))) {
      return err;
    }
    return base::Error();
  });
}

// The "[]" name appears only when the value itself is not an array; a bad element is reported by
// projectComponentFromJson under its own name.
base::Result<std::vector<projectComponent>> projectComponentsFromJson(const base::Json& value) {
  return readList<projectComponent>(value, "[]projectComponent", projectComponentFromJson);
}

base::Result<std::vector<projectTask>> projectTasksFromJson(const base::Json& value) {
  return readList<projectTask>(value, "[]projectTask", projectTaskFromJson);
}

}  // namespace devtools
