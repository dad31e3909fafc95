// The detected parts of a workspace: its components (one per language and
// build system found in a directory) and their tasks, with the JSON forms
// that results and the stored workspace use, and readers that take them back
// from generic values.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace devtools {

// One component: a directory of the workspace seen as one language built by
// one build system.
struct projectComponent {
  std::string ID{};            // 16 lower-case hex digits from root, language and build system
  std::string Name{};          // last element of Root
  std::string Root{};          // absolute directory
  std::string RelativeRoot{};  // relative to the workspace root; "" for the root itself
  std::string Language{};
  std::string BuildSystem{};
  std::vector<std::string> Markers{};  // the marker files that justify the component
  bool operator==(const projectComponent&) const = default;
};

// One runnable task: a program and its arguments, never a shell string.
struct projectTask {
  std::string ID{};  // language ":" component id ":" suffix
  std::string Name{};
  std::string Kind{};  // "test", "lint", "build", "service" or "task"
  std::string ComponentID{};
  std::string Command{};
  std::vector<std::string> Args{};  // empty means none at all (written as null)
  std::string Dir{};
  std::map<std::string, std::string> Env{};
  std::string Source{};
  std::string Description{};
  bool operator==(const projectTask&) const = default;
};

// {"id", "name", "root", "relative_root", "language", "build_system",
// "markers"}; an empty marker list is written as null.
void writeJson(base::JsonWriter& w, const projectComponent& component);

// {"id", "name", "kind", "component_id", "command", "args", "dir", "env"?,
// "source", "description"?}; "args" is null when empty, "env" and
// "description" are left out when empty, env keys come in byte order.
void writeJson(base::JsonWriter& w, const projectTask& task);

// Lists as JSON arrays, "[]" when empty; callers that show an unfilled list
// as null test for emptiness themselves.
void writeJson(base::JsonWriter& w, const std::vector<projectComponent>& components);
void writeJson(base::JsonWriter& w, const std::vector<projectTask>& tasks);

// Readers from generic values. Unknown keys are ignored, a missing key or
// null leaves the field empty, null for the whole record gives the empty
// record, and a value of the wrong type is an error naming the key
// ("json: cannot unmarshal number into field \"args\" of type []string").
base::Result<projectComponent> projectComponentFromJson(const base::Json& value);
base::Result<projectTask> projectTaskFromJson(const base::Json& value);
// A list of records; null gives an empty list.
base::Result<std::vector<projectComponent>> projectComponentsFromJson(const base::Json& value);
base::Result<std::vector<projectTask>> projectTasksFromJson(const base::Json& value);

}  // namespace devtools
