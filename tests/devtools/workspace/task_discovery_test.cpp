// Task discovery: the literal tasks of every build system, the Gradle
// wrapper, and package.json scripts with their kinds, package manager
// arguments and all-or-nothing reading.
#include "devtools/workspace/task_discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/workspace/project_detection.h"
#include "fixture_tree.h"

namespace devtools {
namespace {

using workspacetest::fixtureTree;
using lines = std::vector<std::string>;

// Builds a component by hand, so discovery can be tested without running detection. The identifier
// is fixed to keep task identifiers predictable, and the marker is a placeholder: the expected
// tasks depend on language, build system and the files under root.
projectComponent component(std::string root, std::string language, std::string buildSystem) {
  return projectComponent{"3f2a9c1d0b4e5a67", "app", std::move(root), "", std::move(language), std::move(buildSystem),
                          {"marker"}};
}

// "suffix|name|kind|command|arg arg" per task; the suffix is what follows
// "<language>:<component id>:".
lines summary(const std::vector<projectTask>& tasks, const projectComponent& owner) {
  lines out;
  // For a Go component the prefix is "go:3f2a9c1d0b4e5a67:", so the identifier
  // "go:3f2a9c1d0b4e5a67:test" is shown as "test".
  const std::string prefix = owner.Language + ":" + owner.ID + ":";
  for (const projectTask& t : tasks) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // An identifier without the prefix is put into the line as "BAD ID ...", and the caller's
    // comparison then fails with the offending value in view.
    std::string line = (t.ID.rfind(prefix, 0) == 0 ? t.ID.substr(prefix.size()) : "BAD ID " + t.ID) + "|" + t.Name +
                       "|" + t.Kind + "|" + t.Command + "|";
    // A task without arguments leaves its line ending in "|", as in "default|Make default
    // target|build|make|".
    for (std::size_t i = 0; i < t.Args.size(); ++i) line += (i ? " " : "") + t.Args[i];
    out.push_back(line);
  }
  return out;
}

TEST(TaskDiscovery, EveryBuildSystemHasItsTasks) {
  struct Case {
    std::string language;
    std::string buildSystem;
    lines tasks;
  };
  // The tasks are expected in the order discovery returns them, which is not sorted: Go has
  // "build" last. Sorting by identifier happens later, in detectProject. All three Python build
  // systems share the same commands, and an unknown one such as "scons" gives an empty list, not
  // an error.
  const Case cases[] = {
      {"go", "go",
       {"test|Go test|test|go|test ./...", "test-race|Go race test|test|go|test -race ./...",
        "vet|Go vet|lint|go|vet ./...", "build|Go build|build|go|build ./..."}},
      {"python", "uv", {"test|Python tests|test|python|-m pytest", "ruff|Ruff check|lint|ruff|check ."}},
      {"python", "poetry", {"test|Python tests|test|python|-m pytest", "ruff|Ruff check|lint|ruff|check ."}},
      {"python", "pip", {"test|Python tests|test|python|-m pytest", "ruff|Ruff check|lint|ruff|check ."}},
      {"generic", "make", {"default|Make default target|build|make|"}},
      {"generic", "just", {"default|Just default recipe|build|just|"}},
      {"rust", "cargo",
       {"check|Cargo check|lint|cargo|check --all-targets", "test|Cargo test|test|cargo|test",
        "build|Cargo build|build|cargo|build"}},
      {"cpp", "cmake",
       {"configure|CMake configure|build|cmake|-S . -B build", "build|CMake build|build|cmake|--build build"}},
      {"java", "maven", {"test|Maven test|test|mvn|test", "package|Maven package|build|mvn|package"}},
      {"kotlin", "gradle", {"test|Gradle test|test|gradle|test", "build|Gradle build|build|gradle|build"}},
      {"csharp", "dotnet", {"test|.NET test|test|dotnet|test", "build|.NET build|build|dotnet|build"}},
      {"swift", "swift-package-manager",
       {"test|Swift test|test|swift|test", "build|Swift build|build|swift|build"}},
      {"ruby", "bundler", {"test|Ruby tests|test|bundle|exec rspec"}},
      {"php", "composer", {"test|Composer test|test|composer|test"}},
      {"dart", "dart", {"analyze|Dart analyze|lint|dart|analyze", "test|Dart test|test|dart|test"}},
      {"terraform", "terraform",
       {"validate|Terraform validate|lint|terraform|validate", "plan|Terraform plan|build|terraform|plan -input=false"}},
      {"generic", "scons", {}},
      {"javascript", "npm", {}},  // no package.json in the directory: no scripts
  };
  // One empty tree serves all the rows, and they rely on that: a gradlew file here would change
  // the Gradle command, and a package.json would give the npm row tasks.
  fixtureTree tree;
  for (const Case& c : cases) {
    const projectComponent owner = component(tree.root(), c.language, c.buildSystem);
    const std::vector<projectTask> tasks = tasksForComponent(owner);
    EXPECT_EQ(summary(tasks, owner), c.tasks) << c.buildSystem;
    for (const projectTask& t : tasks) {
      EXPECT_EQ(t.ComponentID, owner.ID);
      EXPECT_EQ(t.Dir, owner.Root);
      // Literal tasks name their build system as the source; tasks read from scripts name
      // package.json instead.
      EXPECT_EQ(t.Source, c.buildSystem);
      EXPECT_TRUE(t.Env.empty());
      EXPECT_TRUE(t.Description.empty());
    }
  }
}

TEST(TaskDiscovery, GradleRunsTheProjectWrapperByFullPath) {
  fixtureTree tree;
  // Two sibling directories differ only in what gradlew is: a regular file in "with", a directory
  // in "without".
  tree.file("with/gradlew", "#!/bin/sh\n").dir("without/gradlew");
  for (const projectTask& t : tasksForComponent(component(tree.path("with"), "java", "gradle"))) {
    // The command is the wrapper's full path rather than "./gradlew", so it does not depend on the
    // directory it is started from.
    EXPECT_EQ(t.Command, tree.path("with/gradlew"));
  }
  // A directory named gradlew is no wrapper.
  for (const projectTask& t : tasksForComponent(component(tree.path("without"), "java", "gradle"))) {
    EXPECT_EQ(t.Command, "gradle");
  }
}

TEST(TaskDiscovery, ScriptArgumentsDependOnThePackageManager) {
  fixtureTree tree;
  // "test" is written before "build", while the expected tasks have build first: the order comes
  // from sorting the names, not from the file.
  tree.file("package.json", R"({"scripts":{"test":"vitest run","build":"vite build"}})");
  struct Case {
    std::string manager;
    lines tasks;
  };
  // Yarn takes the script name directly, as in "yarn build"; npm, pnpm and bun need "run" in front
  // of it.
  const Case cases[] = {
      {"yarn", {"script:build|build|build|yarn|build", "script:test|test|test|yarn|test"}},
      {"npm", {"script:build|build|build|npm|run build", "script:test|test|test|npm|run test"}},
      {"pnpm", {"script:build|build|build|pnpm|run build", "script:test|test|test|pnpm|run test"}},
      {"bun", {"script:build|build|build|bun|run build", "script:test|test|test|bun|run test"}},
  };
  for (const Case& c : cases) {
    const projectComponent owner = component(tree.root(), "typescript", c.manager);
    const std::vector<projectTask> tasks = tasksForComponent(owner);
    EXPECT_EQ(summary(tasks, owner), c.tasks) << c.manager;
    // Stops the test before the indexing below could read past the end of a shorter list.
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].ID, "typescript:3f2a9c1d0b4e5a67:script:build");
    // The script's own command line is kept only as the description. What runs is the package
    // manager, which looks the script up by name.
    EXPECT_EQ(tasks[0].Description, "vite build");
    EXPECT_EQ(tasks[1].Description, "vitest run");
    EXPECT_EQ(tasks[0].Source, "package.json");
    EXPECT_EQ(tasks[0].Dir, tree.root());
  }
}

TEST(TaskDiscovery, DetectedYarnProjectUsesBareScriptNames) {
  fixtureTree tree;
  // The lock file is empty, so its presence alone selects yarn. This follows the whole path: the
  // lock file sets the component's build system, which in turn sets the task's command and
  // arguments.
  tree.file("web/package.json", R"({"scripts":{"lint":"eslint ."}})").file("web/yarn.lock");
  const workspaceDetection found = detectProject(tree.root());
  ASSERT_EQ(found.Tasks.size(), 1u);
  EXPECT_EQ(found.Tasks[0].ID, "javascript:" + found.Components.at(0).ID + ":script:lint");
  EXPECT_EQ(found.Tasks[0].Command, "yarn");
  EXPECT_EQ(found.Tasks[0].Args, lines{"lint"});
}

TEST(TaskDiscovery, ScriptKindsFollowTheFirstMatchingWord) {
  // "First" refers to the order of the rules, not to the position in the name: test words are
  // tried first, then lint, build and service words. So "test:build" is a test, and "devbuild" is
  // a build although "dev" stands earlier in it. Words match anywhere in the name and in any case,
  // as "prestart" and "e2e-TEST" show; with no match, or an empty name, the kind is "task".
  const std::pair<const char*, const char*> cases[] = {
      {"test", "test"},        {"test:build", "test"},     {"e2e-TEST", "test"},  {"typecheck", "lint"},
      {"lint", "lint"},        {"check-format", "lint"},   {"Types", "lint"},     {"build", "build"},
      {"devbuild", "build"},   {"dev", "service"},         {"serve", "service"},  {"start", "service"},
      {"prestart", "service"}, {"deploy", "task"},         {"", "task"},          {"format", "task"},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(scriptTaskKind(name), kind) << name;

  fixtureTree tree;
  tree.file("package.json", R"({"scripts":{"typecheck":"tsc","dev":"vite","start":"node .","deploy":"x"}})");
  const projectComponent owner = component(tree.root(), "typescript", "npm");
  // The same kinds must come through when the scripts are read from a file, here in name order.
  EXPECT_EQ(summary(tasksForComponent(owner), owner),
            (lines{"script:deploy|deploy|task|npm|run deploy", "script:dev|dev|service|npm|run dev",
                   "script:start|start|service|npm|run start", "script:typecheck|typecheck|lint|npm|run typecheck"}));
}

TEST(TaskDiscovery, MalformedScriptsYieldNoTasksAtAll) {
  // Reading is all or nothing: in the first two rows "build" is valid, but one value that is not a
  // string drops it as well. The other rows cover scripts of the wrong type, missing, null or
  // empty, a top-level array, an unclosed object, plain text and an empty file.
  const char* bodies[] = {
      R"({"scripts":{"build":"tsc","count":3}})",
      R"({"scripts":{"build":"tsc","nested":{"a":"b"}}})",
      R"({"scripts":["build"]})",
      R"({"scripts":"build"})",
      R"({"name":"no scripts"})",
      R"({"scripts":null})",
      R"({"scripts":{}})",
      R"(["scripts"])",
      R"({"scripts":{"build":"tsc"})",
      "not json at all",
      "",
  };
  for (const char* body : bodies) {
    fixtureTree tree;
    tree.file("package.json", body);
    EXPECT_TRUE(packageJSONTasks("npm", component(tree.root(), "javascript", "npm")).empty()) << body;
    // The component itself stays.
    EXPECT_EQ(detectProject(tree.root()).Components.size(), 1u) << body;
  }
}

TEST(TaskDiscovery, ScriptsInByteOrderWithTheirCommands) {
  fixtureTree tree;
  // In bytes "B" comes before every lower-case name, and "a" comes before "a:x" because it is a
  // prefix of it. The distinct commands show that each one stays with its name through the sort.
  tree.file("package.json", R"({"scripts":{"b":"2","B":"1","a:x":"3","a":"4 && 5"}})");
  const std::vector<projectTask> tasks = packageJSONTasks("pnpm", component(tree.root(), "javascript", "pnpm"));
  lines names;
  lines commands;
  for (const projectTask& t : tasks) {
    names.push_back(t.Name);
    commands.push_back(t.Description);
  }
  EXPECT_EQ(names, (lines{"B", "a", "a:x", "b"}));
  EXPECT_EQ(commands, (lines{"1", "4 && 5", "3", "2"}));
}

}  // namespace
}  // namespace devtools
