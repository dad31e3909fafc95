// The command table of the dependency actions per ecosystem. Packages are
// checked before they become arguments, so that none is read as an option
// or as a place to install from.
#include "devtools/projectdeps/dependency_plan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/log.h"
#include "devtools/projectdeps/package_names.h"

namespace devtools {
namespace {

using argumentList = std::vector<std::string>;

constexpr std::array<std::string_view, 8> dependencyActions = {"list", "tree",   "outdated", "audit",
                                                               "why",  "add",    "remove",   "update"};

// The JavaScript package managers, which share their commands but for
// these columns.
struct javascriptManager {
  std::string_view name;
  std::string_view addVerb;
  std::string_view removeVerb;
  // "outdated --json" exits with this status when its report lists an
  // outdated package; 0 keeps every other status than 0 a failure.
  int outdatedReportExit;
};

constexpr javascriptManager javascriptManagers[] = {
    {"npm", "install", "uninstall", 1},
    {"pnpm", "add", "remove", 1},
    {"yarn", "add", "remove", 1},
    {"bun", "add", "remove", 0},
};

constexpr std::array<std::string_view, 3> pythonBuildSystems = {"pip", "uv", "poetry"};

const javascriptManager* javascriptManagerOf(std::string_view buildSystem) {
  for (const javascriptManager& manager : javascriptManagers) {
    if (manager.name == buildSystem) return &manager;
  }
  return nullptr;
}

// The ecosystem of a build system; nothing for the unsupported ones.
std::optional<packageEcosystem> ecosystemOf(const std::string& buildSystem) {
  if (buildSystem == "go") return packageEcosystem::go;
  if (javascriptManagerOf(buildSystem) != nullptr) return packageEcosystem::javascript;
  if (std::find(pythonBuildSystems.begin(), pythonBuildSystems.end(), buildSystem) != pythonBuildSystems.end()) {
    return packageEcosystem::python;
  }
  return std::nullopt;
}

argumentList followedBy(argumentList head, const std::vector<std::string>& packages) {
  head.insert(head.end(), packages.begin(), packages.end());
  return head;
}

// Go's commands; removal is refused before the table is reached.
dependencyCommandPlan goCommand(const std::string& action, const std::vector<std::string>& packages) {
  if (action == "outdated") return {"", "go", {"list", "-m", "-u", "-json", "all"}};
  if (action == "audit") return {"", "govulncheck", {"./..."}};
  if (action == "why") return {"", "go", {"mod", "why", "-m", packages.front()}};
  if (action == "add") return {"", "go", followedBy({"get"}, packages)};
  if (action == "update") return {"", "go", followedBy({"get", "-u"}, packages)};
  return {"", "go", {"list", "-m", "-json", "all"}};
}

// The JavaScript managers' commands, each run under the manager's name.
dependencyCommandPlan javascriptCommand(const javascriptManager& manager, const std::string& action,
                                        const std::vector<std::string>& packages) {
  const std::string name(manager.name);
  if (action == "outdated") return {"", name, {"outdated", "--json"}, manager.outdatedReportExit};
  if (action == "audit") return {"", name, {"audit", "--json"}};
  if (action == "why") return {"", name, {"why", packages.front()}};
  if (action == "add") return {"", name, followedBy({std::string(manager.addVerb)}, packages)};
  if (action == "remove") return {"", name, followedBy({std::string(manager.removeVerb)}, packages)};
  if (action == "update") return {"", name, followedBy({"update"}, packages)};
  return {"", name, {"list", "--json"}};
}

// uv and poetry projects go through pip as well, so one interpreter serves
// all three.
dependencyCommandPlan pythonCommand(const std::string& action, const std::vector<std::string>& packages) {
  argumentList args;
  if (action == "outdated") args = {"-m", "pip", "list", "--outdated", "--format=json"};
  else if (action == "audit") args = {"-m", "pip", "check"};
  else if (action == "why") args = {"-m", "pip", "show", packages.front()};
  else if (action == "add") args = followedBy({"-m", "pip", "install"}, packages);
  else if (action == "remove") args = followedBy({"-m", "pip", "uninstall", "-y"}, packages);
  else if (action == "update") args = followedBy({"-m", "pip", "install", "--upgrade"}, packages);
  else args = {"-m", "pip", "list", "--format=json"};
  return {"", "python", std::move(args)};
}

}  // namespace

void writeJson(base::JsonWriter& w, const dependencyCommandPlan& plan) {
  w.beginObject();
  w.key("component_id"); w.string(plan.ComponentID);
  w.key("command"); w.string(plan.Command);
  w.key("args"); w.stringList(plan.Args);
  w.endObject();
}

bool isDependencyWriteAction(std::string_view action) {
  return action == "add" || action == "remove" || action == "update";
}

base::Result<dependencyCommandPlan> dependencyPlan(const std::string& action, const std::vector<std::string>& packages,
                                                   const projectComponent& component) {
  const std::optional<packageEcosystem> ecosystem = ecosystemOf(component.BuildSystem);
  if (!ecosystem) return base::errorf("unsupported dependency system {}", component.BuildSystem);
  if (action == "why" && packages.size() != 1) return base::Error::make("why requires one package");
  if (action == "remove" && *ecosystem == packageEcosystem::go) {
    return base::Error::make("Go dependency removal is performed by editing imports then running go mod tidy");
  }
  if (std::find(dependencyActions.begin(), dependencyActions.end(), action) == dependencyActions.end()) {
    return base::errorf("unsupported dependency action {}", action);
  }
  if (isDependencyWriteAction(action) && packages.empty()) return base::errorf("{} requires packages", action);
  for (const std::string& package : packages) {
    if (!acceptablePackageName(*ecosystem, package)) return base::errorf("invalid package name {}", base::quote(package));
  }
  dependencyCommandPlan plan;
  switch (*ecosystem) {
    case packageEcosystem::go:
      plan = goCommand(action, packages);
      break;
    case packageEcosystem::javascript:
      plan = javascriptCommand(*javascriptManagerOf(component.BuildSystem), action, packages);
      break;
    case packageEcosystem::python:
      plan = pythonCommand(action, packages);
      break;
  }
  plan.ComponentID = component.ID;
  return plan;
}

}  // namespace devtools
