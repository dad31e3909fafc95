// Planning a dependency action for one component: the ecosystem command
// and arguments it runs, chosen from the component's build system, or why
// the component cannot take the action. Planning runs nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "devtools/workspace/project_component.h"

namespace devtools {

// One planned command: the program by name (resolved only when it runs)
// and its arguments.
struct dependencyCommandPlan {
  std::string ComponentID;
  std::string Command;  // "go", "govulncheck", "npm", "pnpm", "yarn", "bun" or "python"
  std::vector<std::string> Args;
  // The exit status with which the command answers when its report has
  // something in it, the report being JSON on standard output ("npm
  // outdated" exits 1 when a package is outdated); 0 when every other
  // status than 0 is a failure.
  int ReportExitCode = 0;
  bool operator==(const dependencyCommandPlan&) const = default;
};

// {"component_id", "command", "args"}; the report status is the runner's
// business, not the plan's record.
void writeJson(base::JsonWriter& w, const dependencyCommandPlan& plan);

// add, remove and update change the component's dependencies; the other
// actions only read them.
bool isDependencyWriteAction(std::string_view action);

// The command that carries out `action` ("list", "tree", "outdated",
// "audit", "why", "add", "remove" or "update") for the component, with the
// packages (names, with versions where the ecosystem takes them) in order.
// Errors, checked in this order: "unsupported dependency system %s", "why
// requires one package", Go's removal (done by editing imports),
// "unsupported dependency action %s", "%s requires packages" (a write
// action) and "invalid package name %q" for the first package a package
// manager would take for an option or for a place to install from.
base::Result<dependencyCommandPlan> dependencyPlan(const std::string& action, const std::vector<std::string>& packages,
                                                   const projectComponent& component);

}  // namespace devtools
