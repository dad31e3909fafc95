// The tasks of each build system and of package.json scripts.
#include "devtools/workspace/task_discovery.h"

#include <initializer_list>

#include "base/paths.h"
#include "devtools/workspace/project_detection.h"
#include "devtools/workspace/project_files.h"

namespace devtools {
namespace {

// One row of a build system's task table.
struct taskRow {
  std::string_view suffix;
  std::string_view name;
  std::string_view kind;
  std::string_view command;
  // Refers to an array the compiler builds for the braced list and owns no strings, so a row must
  // be used within the call that lists it. makeTask therefore copies each argument into the task.
  std::initializer_list<std::string_view> args;
};

// The command comes in separately because tableTasks may replace the row's own; row.command is not
// read here.
projectTask makeTask(const projectComponent& component, const taskRow& row, std::string_view command) {
  projectTask task;
  // Language "go", component "api" and suffix "test" give "go:api:test", so suffixes must differ
  // within one table or two tasks of a component share an ID.
  task.ID = component.Language + ":" + component.ID + ":" + std::string(row.suffix);
  task.Name = row.name;
  task.Kind = row.kind;
  task.ComponentID = component.ID;
  task.Command = command;
  for (std::string_view arg : row.args) task.Args.emplace_back(arg);
  // Relative arguments in the tables, such as "./..." or ".", are meant from this directory.
  task.Dir = component.Root;
  task.Source = component.BuildSystem;
  return task;
}

// An empty `command` leaves each row its own; any other value replaces the command of every row.
// Tasks keep the order of the rows.
std::vector<projectTask> tableTasks(const projectComponent& component, std::initializer_list<taskRow> rows,
                                    std::string_view command = {}) {
  std::vector<projectTask> tasks;
  tasks.reserve(rows.size());
  for (const taskRow& row : rows) tasks.push_back(makeTask(component, row, command.empty() ? row.command : command));
  return tasks;
}

// Matches anywhere in the text, not whole words: "prebuild" contains "build".
bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

}  // namespace

std::string scriptTaskKind(std::string_view scriptName) {
  const std::string name = lowerCaseName(scriptName);
  // The order of these tests decides names that fit several kinds: "test:build" is a test,
  // "build:types" is lint because "type" is looked for before "build", and "build:dev" is a build.
  if (contains(name, "test")) return "test";
  if (contains(name, "lint") || contains(name, "check") || contains(name, "type")) return "lint";
  if (contains(name, "build")) return "build";
  if (contains(name, "dev") || contains(name, "serve") || contains(name, "start")) return "service";
  return "task";
}

std::vector<projectTask> packageJSONTasks(std::string_view packageManager, const projectComponent& component) {
  std::vector<projectTask> tasks;
  const auto scripts = readPackageScripts(base::joinPath(component.Root, "package.json"));
  // A package.json without readable scripts is no error: the component just has no tasks.
  if (!scripts) return tasks;
  // std::map iterates its keys in byte order.
  for (const auto& [name, command] : *scripts) {
    projectTask task;
    // The "script" part keeps these IDs apart from the table form: script "build" of component
    // "web" ends in ":web:script:build", not ":web:build".
    task.ID = component.Language + ":" + component.ID + ":script:" + name;
    task.Name = name;
    task.Kind = scriptTaskKind(name);
    task.ComponentID = component.ID;
    task.Command = packageManager;
    // Yarn runs a script by its bare name, so "build" becomes `yarn build`, while the other
    // managers get `npm run build` and the like.
    if (packageManager != "yarn") task.Args.emplace_back("run");
    task.Args.push_back(name);
    task.Dir = component.Root;
    task.Source = "package.json";
    // The script's own command line is only description; what runs is the package manager with the
    // script's name.
    task.Description = command;
    tasks.push_back(std::move(task));
  }
  return tasks;
}

// Compares the build system's exact, case-sensitive name and returns at the first match. A new
// build system needs its own branch here, or its components get no tasks.
std::vector<projectTask> tasksForComponent(const projectComponent& component) {
  const std::string& system = component.BuildSystem;
  if (system == "go") {
    return tableTasks(component, {{"test", "Go test", "test", "go", {"test", "./..."}},
                                 {"test-race", "Go race test", "test", "go", {"test", "-race", "./..."}},
                                 {"vet", "Go vet", "lint", "go", {"vet", "./..."}},
                                 {"build", "Go build", "build", "go", {"build", "./..."}}});
  }
  // The three Python systems share one table and run the tools directly; Source still tells which
  // of them the component uses.
  if (system == "uv" || system == "poetry" || system == "pip") {
    return tableTasks(component, {{"test", "Python tests", "test", "python", {"-m", "pytest"}},
                                 {"ruff", "Ruff check", "lint", "ruff", {"check", "."}}});
  }
  // The only branch whose tasks depend on a file's content rather than on a fixed table.
  if (system == "npm" || system == "pnpm" || system == "yarn" || system == "bun") {
    return packageJSONTasks(system, component);
  }
  if (system == "make") return tableTasks(component, {{"default", "Make default target", "build", "make", {}}});
  if (system == "just") return tableTasks(component, {{"default", "Just default recipe", "build", "just", {}}});
  if (system == "cargo") {
    return tableTasks(component, {{"check", "Cargo check", "lint", "cargo", {"check", "--all-targets"}},
                                 {"test", "Cargo test", "test", "cargo", {"test"}},
                                 {"build", "Cargo build", "build", "cargo", {"build"}}});
  }
  if (system == "cmake") {
    // The two rows belong together: configure writes the build tree to "build" below the component
    // root, and the second row's last argument names that same directory, so it needs configure to
    // have run.
    return tableTasks(component, {{"configure", "CMake configure", "build", "cmake", {"-S", ".", "-B", "build"}},
                                 {"build", "CMake build", "build", "cmake", {"--build", "build"}}});
  }
  if (system == "maven") {
    return tableTasks(component, {{"test", "Maven test", "test", "mvn", {"test"}},
                                 {"package", "Maven package", "build", "mvn", {"package"}}});
  }
  if (system == "gradle") {
    // A project-local wrapper pins the Gradle version; run it by full path.
    const std::string wrapper = base::joinPath(component.Root, "gradlew");
    const std::string command = fileExists(wrapper) ? wrapper : "gradle";
    // The rows leave their command empty because the one chosen above, never empty, stands in for
    // it.
    return tableTasks(component, {{"test", "Gradle test", "test", "", {"test"}},
                                 {"build", "Gradle build", "build", "", {"build"}}},
                      command);
  }
  if (system == "dotnet") {
    return tableTasks(component, {{"test", ".NET test", "test", "dotnet", {"test"}},
                                 {"build", ".NET build", "build", "dotnet", {"build"}}});
  }
  if (system == "swift-package-manager") {
    return tableTasks(component, {{"test", "Swift test", "test", "swift", {"test"}},
                                 {"build", "Swift build", "build", "swift", {"build"}}});
  }
  if (system == "bundler") return tableTasks(component, {{"test", "Ruby tests", "test", "bundle", {"exec", "rspec"}}});
  if (system == "composer") return tableTasks(component, {{"test", "Composer test", "test", "composer", {"test"}}});
  if (system == "dart") {
    return tableTasks(component, {{"analyze", "Dart analyze", "lint", "dart", {"analyze"}},
                                 {"test", "Dart test", "test", "dart", {"test"}}});
  }
  if (system == "terraform") {
    // With -input=false the plan fails on a missing variable instead of waiting for an answer at a
    // prompt.
    return tableTasks(component, {{"validate", "Terraform validate", "lint", "terraform", {"validate"}},
                                 {"plan", "Terraform plan", "build", "terraform", {"plan", "-input=false"}}});
  }
  return {};
}

}  // namespace devtools
