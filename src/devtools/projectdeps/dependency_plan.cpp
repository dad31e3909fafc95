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

// The ecosystem of a build system; nothing for the unsupported ones.
std::optional<packageEcosystem> ecosystemOf(const std::string& buildSystem) {
  if (buildSystem == "go") return packageEcosystem::go;
  if (buildSystem == "npm" || buildSystem == "pnpm" || buildSystem == "yarn" || buildSystem == "bun") {
    return packageEcosystem::javascript;
  }
  if (buildSystem == "pip" || buildSystem == "uv" || buildSystem == "poetry") return packageEcosystem::python;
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

// The JavaScript managers share their commands, except that npm installs
// and uninstalls where the others add and remove.
dependencyCommandPlan javascriptCommand(const std::string& manager, const std::string& action,
                                        const std::vector<std::string>& packages) {
  const bool npm = manager == "npm";
  argumentList args;
  if (action == "outdated") args = {"outdated", "--json"};
  else if (action == "audit") args = {"audit", "--json"};
  else if (action == "why") args = {"why", packages.front()};
  else if (action == "add") args = followedBy({npm ? "install" : "add"}, packages);
  else if (action == "remove") args = followedBy({npm ? "uninstall" : "remove"}, packages);
  else if (action == "update") args = followedBy({"update"}, packages);
  else args = {"list", "--json"};
  return {"", manager, std::move(args)};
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
      plan = javascriptCommand(component.BuildSystem, action, packages);
      break;
    case packageEcosystem::python:
      plan = pythonCommand(action, packages);
      break;
  }
  plan.ComponentID = component.ID;
  return plan;
}

}  // namespace devtools
