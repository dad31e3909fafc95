// The open workspace: a resolved project root detected into languages,
// components and tasks, with its identity and generation. Records are never
// changed in place once shared: writers build a new one and swap it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "devtools/workspace/project_component.h"

namespace devtools {

struct workspaceState {
  std::string ID;  // stableID of the resolved root, cleaned and lower-cased
  std::string Root;
  int64_t Generation = 0;
  std::vector<std::string> Languages;
  std::vector<projectComponent> Components;
  std::vector<projectTask> Tasks;
  base::Time OpenedAt;
};

// {"id", "root", "generation", "languages", "components", "tasks",
// "opened_at"}: empty lists as null, the opening time as RFC 3339 text with
// the local offset.
void writeJson(base::JsonWriter& w, const workspaceState& workspace);

}  // namespace devtools
