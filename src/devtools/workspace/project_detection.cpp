// From marker files to components: the rules that turn one directory's
// markers into components, the package manager and Python build system
// tests, and the whole detection with its sort orders.
#include "devtools/workspace/project_detection.h"

#include <algorithm>

#include "base/hash.h"
#include "base/paths.h"
#include "devtools/workspace/task_discovery.h"

namespace devtools {
namespace {

// Those of `names` present among the markers, in the order of `names`.
std::vector<std::string> presentMarkers(const std::set<std::string>& markers,
                                        std::initializer_list<std::string_view> names) {
  // Walking names rather than the set makes the caller's order decide: "build.gradle" is listed
  // before "build.gradle.kts" because the Gradle rule names it first.
  std::vector<std::string> present;
  for (std::string_view name : names) {
    if (markers.count(std::string(name)) != 0) present.emplace_back(name);
  }
  return present;
}

// Hashing all three parts keeps apart the components of one directory: a Go and a Node project
// side by side get different identifiers. Moving the directory changes them.
std::string componentID(std::string_view root, std::string_view language, std::string_view buildSystem) {
  return base::stableID({root, language, buildSystem}).substr(0, 16);
}

}  // namespace

// Table order is the priority: a directory with both yarn.lock and bun.lock gives "yarn". Bun has
// two entries because either lock file name counts.
std::string nodePackageManager(std::string_view dir) {
  static constexpr std::pair<std::string_view, std::string_view> lockFiles[] = {
      {"pnpm-lock.yaml", "pnpm"}, {"yarn.lock", "yarn"}, {"bun.lockb", "bun"}, {"bun.lock", "bun"}};
  for (const auto& [lockFile, manager] : lockFiles) {
    if (fileExists(base::joinPath(dir, lockFile))) return std::string(manager);
  }
  return "npm";
}

// An unreadable pyproject.toml counts as empty text, leaving the lock files to decide. The
// open-ended "[tool.uv" also matches subtables such as "[tool.uv.sources]". Uv is tested first, so
// a [tool.poetry] table beside a uv.lock gives "uv".
std::string pythonBuildSystem(std::string_view dir) {
  const std::string pyproject = readProjectFile(base::joinPath(dir, "pyproject.toml")).value_or("");
  if (pyproject.find("[tool.uv") != std::string::npos || fileExists(base::joinPath(dir, "uv.lock"))) return "uv";
  if (pyproject.find("[tool.poetry") != std::string::npos || fileExists(base::joinPath(dir, "poetry.lock"))) {
    return "poetry";
  }
  return "pip";
}

std::vector<projectComponent> componentsFromCandidate(std::string_view workspaceRoot,
                                                      const componentCandidate& candidate) {
  const std::set<std::string>& markers = candidate.markers;
  auto has = [&](std::string_view name) { return markers.count(std::string(name)) != 0; };

  base::Result<std::string> rel = base::relPath(workspaceRoot, candidate.root);
  std::string relativeRoot = rel.ok() ? *rel : std::string();
  // The workspace root relative to itself is ".", but components record it as the empty string,
  // which also sorts ahead of every other directory.
  if (relativeRoot == ".") relativeRoot.clear();
  const std::string name = base::baseName(candidate.root);

  std::vector<projectComponent> components;
  auto add = [&](std::string language, std::string buildSystem, std::vector<std::string> listed) {
    projectComponent component;
    // The identifier must be computed before language and buildSystem are moved from below.
    component.ID = componentID(candidate.root, language, buildSystem);
    component.Name = name;
    component.Root = candidate.root;
    component.RelativeRoot = relativeRoot;
    component.Language = std::move(language);
    component.BuildSystem = std::move(buildSystem);
    component.Markers = std::move(listed);
    components.push_back(std::move(component));
  };

  // The rules are independent tests, not alternatives, so go.mod beside package.json yields two
  // components. Markers within one rule share a component: go.mod with go.work gives a single Go
  // entry listing both.
  if (has("go.mod") || has("go.work")) add("go", "go", presentMarkers(markers, {"go.mod", "go.work"}));
  if (has("package.json")) {
    // tsconfig.json is not a marker, so it is looked up on disk. Finding it spares reading
    // package.json.
    const bool typescript = fileExists(base::joinPath(candidate.root, "tsconfig.json")) ||
                            packageUsesTypeScript(base::joinPath(candidate.root, "package.json"));
    add(typescript ? "typescript" : "javascript", nodePackageManager(candidate.root), {"package.json"});
  }
  if (has("pyproject.toml") || has("requirements.txt") || has("setup.py")) {
    add("python", pythonBuildSystem(candidate.root),
        presentMarkers(markers, {"pyproject.toml", "requirements.txt", "setup.py"}));
  }
  if (has("Cargo.toml")) add("rust", "cargo", {"Cargo.toml"});
  if (has("pom.xml")) add("java", "maven", {"pom.xml"});
  if (has("build.gradle") || has("build.gradle.kts")) {
    // The .kts file wins when both scripts are present: one "kotlin" component results, with both
    // files as its markers.
    add(has("build.gradle.kts") ? "kotlin" : "java", "gradle",
        presentMarkers(markers, {"build.gradle", "build.gradle.kts"}));
  }
  if (hasMarkerSuffix(markers, ".sln") || hasMarkerSuffix(markers, ".csproj")) {
    add("csharp", "dotnet", markersWithSuffix(markers, {".sln", ".csproj"}));
  }
  if (has("Package.swift")) add("swift", "swift-package-manager", {"Package.swift"});
  if (has("Gemfile")) add("ruby", "bundler", {"Gemfile"});
  if (has("composer.json")) add("php", "composer", {"composer.json"});
  if (has("pubspec.yaml")) add("dart", "dart", {"pubspec.yaml"});
  if (has("main.tf")) add("terraform", "terraform", {"main.tf"});
  // A C++ project is known by CMakeLists.txt; with it, a Makefile or justfile
  // beside it is part of the CMake build rather than a project of its own.
  if (has("CMakeLists.txt")) add("cpp", "cmake", {"CMakeLists.txt"});
  // Has to stay after all other rules, since it depends on none of them having matched: Cargo.toml
  // with a Makefile gives only the Rust component. With both files here, "just" is chosen and both
  // are listed.
  if (components.empty() && (has("Makefile") || has("justfile"))) {
    add("generic", has("justfile") ? "just" : "make", presentMarkers(markers, {"Makefile", "justfile"}));
  }
  return components;
}

workspaceDetection detectProject(std::string_view root) {
  const std::string cleanRoot = base::cleanPath(root);
  workspaceDetection detection;
  std::set<std::string> languages;
  // The same cleaned root goes to the walk and to componentsFromCandidate, so relative roots are
  // computed from matching spellings. A candidate without markers simply adds nothing.
  for (const componentCandidate& candidate : findComponentCandidates(cleanRoot)) {
    for (projectComponent& component : componentsFromCandidate(cleanRoot, candidate)) {
      languages.insert(component.Language);
      // Tasks are derived while the component is still intact; the move on the next line empties
      // it.
      for (projectTask& task : tasksForComponent(component)) detection.Tasks.push_back(std::move(task));
      detection.Components.push_back(std::move(component));
    }
  }
  // The set has already removed repeats and put the languages in byte order.
  detection.Languages.assign(languages.begin(), languages.end());
  // Language does not separate every pair: pom.xml and build.gradle in one directory give two
  // "java" components. The stable sort keeps those in rule order, Maven before Gradle, so results
  // do not vary between runs.
  std::stable_sort(detection.Components.begin(), detection.Components.end(),
                   [](const projectComponent& a, const projectComponent& b) {
                     if (a.RelativeRoot != b.RelativeRoot) return a.RelativeRoot < b.RelativeRoot;
                     return a.Language < b.Language;
                   });
  std::stable_sort(detection.Tasks.begin(), detection.Tasks.end(),
                   [](const projectTask& a, const projectTask& b) { return a.ID < b.ID; });
  return detection;
}

}  // namespace devtools
