// Planning dependency actions: the command table for every supported
// ecosystem and action, the order of the refusals, and the plan's record.
#include "devtools/projectdeps/dependency_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devtools {
namespace {

using strings = std::vector<std::string>;

projectComponent builtWith(const std::string& buildSystem) {
  projectComponent component;
  component.ID = "0123456789abcdef";
  component.Root = "/work/project";
  component.BuildSystem = buildSystem;
  return component;
}

// The packages every write action and "why" is given below.
const strings packages = {"alpha@1.2.3", "beta"};
const strings onePackage = {"alpha"};

TEST(DependencyPlanTest, EveryEcosystemAndActionHasItsCommand) {
  struct row {
    strings systems;
    std::string action;
    std::string command;
    strings args;
    // The status with which the command answers a report with something in it.
    int reportExit = 0;
  };
  const strings javascriptManagers = {"pnpm", "yarn", "bun"};
  const strings python = {"pip", "uv", "poetry"};
  const row rows[] = {
      {{"go"}, "list", "go", {"list", "-m", "-json", "all"}},
      {{"go"}, "tree", "go", {"list", "-m", "-json", "all"}},
      {{"go"}, "outdated", "go", {"list", "-m", "-u", "-json", "all"}},
      {{"go"}, "audit", "govulncheck", {"./..."}},
      {{"go"}, "why", "go", {"mod", "why", "-m", "alpha"}},
      {{"go"}, "add", "go", {"get", "alpha@1.2.3", "beta"}},
      {{"go"}, "update", "go", {"get", "-u", "alpha@1.2.3", "beta"}},
      {{"npm"}, "list", "npm", {"list", "--json"}},
      {{"npm"}, "tree", "npm", {"list", "--json"}},
      {{"npm"}, "outdated", "npm", {"outdated", "--json"}, 1},
      {{"npm"}, "audit", "npm", {"audit", "--json"}},
      {{"npm"}, "why", "npm", {"why", "alpha"}},
      {{"npm"}, "add", "npm", {"install", "alpha@1.2.3", "beta"}},
      {{"npm"}, "remove", "npm", {"uninstall", "alpha@1.2.3", "beta"}},
      {{"npm"}, "update", "npm", {"update", "alpha@1.2.3", "beta"}},
      {javascriptManagers, "list", "", {"list", "--json"}},
      {javascriptManagers, "tree", "", {"list", "--json"}},
      {{"pnpm", "yarn"}, "outdated", "", {"outdated", "--json"}, 1},
      // For bun every status but 0 stays a failure.
      {{"bun"}, "outdated", "", {"outdated", "--json"}},
      {javascriptManagers, "audit", "", {"audit", "--json"}},
      {javascriptManagers, "why", "", {"why", "alpha"}},
      {javascriptManagers, "add", "", {"add", "alpha@1.2.3", "beta"}},
      {javascriptManagers, "remove", "", {"remove", "alpha@1.2.3", "beta"}},
      {javascriptManagers, "update", "", {"update", "alpha@1.2.3", "beta"}},
      {python, "list", "python", {"-m", "pip", "list", "--format=json"}},
      {python, "tree", "python", {"-m", "pip", "list", "--format=json"}},
      {python, "outdated", "python", {"-m", "pip", "list", "--outdated", "--format=json"}},
      {python, "audit", "python", {"-m", "pip", "check"}},
      {python, "why", "python", {"-m", "pip", "show", "alpha"}},
      {python, "add", "python", {"-m", "pip", "install", "alpha@1.2.3", "beta"}},
      {python, "remove", "python", {"-m", "pip", "uninstall", "-y", "alpha@1.2.3", "beta"}},
      {python, "update", "python", {"-m", "pip", "install", "--upgrade", "alpha@1.2.3", "beta"}},
  };
  int planned = 0;
  for (const row& r : rows) {
    for (const std::string& system : r.systems) {
      // Read actions ignore the packages they are given (but still check them).
      const strings& given = r.action == "why" ? onePackage : packages;
      auto plan = dependencyPlan(r.action, given, builtWith(system));
      ASSERT_TRUE(plan.ok()) << system << " " << r.action << ": " << plan.error().text();
      // The JavaScript managers other than npm run under their own name.
      const std::string command = r.command.empty() ? system : r.command;
      EXPECT_EQ(*plan, (dependencyCommandPlan{"0123456789abcdef", command, r.args, r.reportExit}))
          << system << " " << r.action;
      planned++;
    }
  }
  // Eight ecosystems, eight actions, less Go's removal.
  EXPECT_EQ(planned, 63);
}

TEST(DependencyPlanTest, RefusalsComeInTheirOrder) {
  struct refusal {
    std::string system;
    std::string action;
    strings packages;
    std::string error;
  } cases[] = {
      {"cargo", "list", {}, "unsupported dependency system cargo"},
      {"maven", "why", {"a", "b"}, "unsupported dependency system maven"},
      {"make", "install", {"-x"}, "unsupported dependency system make"},
      {"", "list", {}, "unsupported dependency system "},
      // Build systems are compared exactly.
      {"NPM", "list", {}, "unsupported dependency system NPM"},
      {"npm", "why", {}, "why requires one package"},
      {"go", "why", {"a", "b"}, "why requires one package"},
      {"pip", "why", {"-x", "-y"}, "why requires one package"},
      {"go", "remove", {}, "Go dependency removal is performed by editing imports then running go mod tidy"},
      {"go", "remove", {"-x"}, "Go dependency removal is performed by editing imports then running go mod tidy"},
      {"npm", "install", {"-x"}, "unsupported dependency action install"},
      {"npm", "List", {}, "unsupported dependency action List"},
      {"go", "", {}, "unsupported dependency action "},
      {"npm", "add", {}, "add requires packages"},
      {"go", "update", {}, "update requires packages"},
      {"pip", "remove", {}, "remove requires packages"},
      {"npm", "update", {"fine", "-x", "a\nb"}, "invalid package name \"-x\""},
      {"npm", "list", {"--global"}, "invalid package name \"--global\""},
      {"go", "why", {"-x"}, "invalid package name \"-x\""},
      {"poetry", "outdated", {"a\nb"}, "invalid package name \"a\\nb\""},
  };
  for (const auto& c : cases) {
    auto plan = dependencyPlan(c.action, c.packages, builtWith(c.system));
    ASSERT_FALSE(plan.ok()) << c.system << " " << c.action;
    EXPECT_EQ(plan.error().text(), c.error) << c.system << " " << c.action;
  }
}

TEST(DependencyPlanTest, WriteActionsAreAddRemoveAndUpdate) {
  for (const char* action : {"add", "remove", "update"}) EXPECT_TRUE(isDependencyWriteAction(action)) << action;
  for (const char* action : {"list", "tree", "outdated", "audit", "why", "Add", "install", ""}) {
    EXPECT_FALSE(isDependencyWriteAction(action)) << action;
  }
}

TEST(DependencyPlanTest, ThePlanIsWrittenInItsDeclaredKeyOrder) {
  auto record = base::recordJson(dependencyCommandPlan{"0123456789abcdef", "npm", {"install", "alpha"}});
  ASSERT_TRUE(record.ok());
  auto text = base::encodeJson(*record);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"component_id":"0123456789abcdef","command":"npm","args":["install","alpha"]})");
}

}  // namespace
}  // namespace devtools
