// Task discovery: the fixed test, lint, build and service tasks that follow
// from a component's build system, and one task per package.json script.
// Discovery never fails; what cannot be read yields no tasks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devtools/workspace/project_component.h"

namespace devtools {

// The tasks of one component in the order of its build system's table; none
// for a build system without tasks. Node components get their scripts.
std::vector<projectTask> tasksForComponent(const projectComponent& component);

// The script tasks of the component's package.json, by script name, run
// through `packageManager` ("npm", "pnpm", "yarn" or "bun"). None when the
// file is unreadable, not JSON, or "scripts" holds anything but texts.
std::vector<projectTask> packageJSONTasks(std::string_view packageManager, const projectComponent& component);

// The kind of a script by its lower-cased name: "test", "lint", "build",
// "service" or "task", first match wins.
std::string scriptTaskKind(std::string_view scriptName);

}  // namespace devtools
