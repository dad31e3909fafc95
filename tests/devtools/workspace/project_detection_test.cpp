// Project detection over real trees: marker rules per directory, the node
// and Python build system tests, the walk's pruning and depth limit, the
// sort orders and the component identifiers.
#include "devtools/workspace/project_detection.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "fixture_tree.h"

namespace devtools {
namespace {

using workspacetest::fixtureTree;

// "relative root|language|build system|marker,marker" per component.
std::vector<std::string> summary(const std::vector<projectComponent>& components) {
  // Neither components nor markers are sorted here, so comparing these lines also checks the order
  // that detection produced. A component at the root has an empty relative root, and its line
  // starts with "|".
  std::vector<std::string> lines;
  for (const projectComponent& c : components) {
    std::string line = c.RelativeRoot + "|" + c.Language + "|" + c.BuildSystem + "|";
    // The comma goes before each marker but the first: go.mod and go.work become "go.mod,go.work".
    for (std::size_t i = 0; i < c.Markers.size(); ++i) line += (i ? "," : "") + c.Markers[i];
    lines.push_back(line);
  }
  return lines;
}

using lines = std::vector<std::string>;

TEST(ProjectDetection, GoAndNodeInOneDirectoryAreTwoComponentsSortedByLanguage) {
  fixtureTree tree;
  tree.file("package.json", R"({"name":"web","dependencies":{"left-pad":"1.0.0"}})").file("go.mod", "module x\n");
  const workspaceDetection found = detectProject(tree.root());

  // Both components have the same empty relative root, so the language decides the order: "go"
  // comes before "javascript".
  EXPECT_EQ(summary(found.Components), (lines{"|go|go|go.mod", "|javascript|npm|package.json"}));
  EXPECT_EQ(found.Languages, (lines{"go", "javascript"}));
  // At the root the relative path is empty, so the component takes its name from the last element
  // of the root's absolute path.
  const std::string rootName = std::filesystem::path(tree.root()).filename().string();
  for (const projectComponent& c : found.Components) {
    EXPECT_EQ(c.Root, tree.root());
    EXPECT_EQ(c.Name, rootName);
    ASSERT_EQ(c.ID.size(), 16u);
    EXPECT_EQ(c.ID.find_first_not_of("0123456789abcdef"), std::string::npos) << c.ID;
    // The identifier is the first 16 hex digits of a hash over root, language and build system. It
    // stays the same between runs on one directory, changes when the directory moves, and differs
    // for two components that share a directory.
    EXPECT_EQ(c.ID, base::stableID({c.Root, c.Language, c.BuildSystem}).substr(0, 16));
  }
  EXPECT_NE(found.Components[0].ID, found.Components[1].ID);
  // Go's four tasks, sorted by identifier; the package has no scripts.
  lines taskIDs;
  for (const projectTask& t : found.Tasks) taskIDs.push_back(t.ID);
  const std::string prefix = "go:" + found.Components[0].ID + ":";
  // Task discovery lists Go's tasks as test, test-race, vet, build; detectProject reorders them by
  // identifier. "test" precedes "test-race" because it is a prefix of it.
  EXPECT_EQ(taskIDs, (lines{prefix + "build", prefix + "test", prefix + "test-race", prefix + "vet"}));
}

TEST(ProjectDetection, MarkerRulesOfOneDirectory) {
  struct Case {
    std::vector<std::string> files;
    lines components;
  };
  // Each row lists the files of one directory and the components they must give. Makefile and
  // justfile count only when no other marker is present: go.mod with Makefile gives just the Go
  // component, and the Makefile is not even listed as a marker. With both and nothing else, "just"
  // wins as build system but both are listed. Likewise pyproject.toml, requirements.txt and
  // setup.py merge into one Python component, while a pom.xml beside Gradle files leaves two.
  const Case cases[] = {
      {{"go.mod", "Makefile"}, {"|go|go|go.mod"}},
      {{"go.work", "go.mod"}, {"|go|go|go.mod,go.work"}},
      {{"go.work"}, {"|go|go|go.work"}},
      {{"Makefile", "justfile"}, {"|generic|just|Makefile,justfile"}},
      {{"Makefile"}, {"|generic|make|Makefile"}},
      {{"justfile"}, {"|generic|just|justfile"}},
      {{"makefile"}, {}},
      {{"Go.mod", "PACKAGE.JSON", "gemfile"}, {}},
      {{"build.gradle.kts"}, {"|kotlin|gradle|build.gradle.kts"}},
      {{"build.gradle"}, {"|java|gradle|build.gradle"}},
      {{"pom.xml", "build.gradle.kts", "build.gradle"}, {"|java|maven|pom.xml", "|kotlin|gradle|build.gradle,build.gradle.kts"}},
      {{"Solution.sln", "App.csproj"}, {"|csharp|dotnet|App.csproj,Solution.sln"}},
      {{"Legacy.SLN", "Makefile"}, {"|csharp|dotnet|Legacy.SLN"}},
      {{"CMakeLists.txt", "Makefile", "justfile"}, {"|cpp|cmake|CMakeLists.txt"}},
      {{"CMakeLists.txt", "Cargo.toml"}, {"|cpp|cmake|CMakeLists.txt", "|rust|cargo|Cargo.toml"}},
      {{"requirements.txt", "setup.py"}, {"|python|pip|requirements.txt,setup.py"}},
      {{"setup.py", "pyproject.toml", "requirements.txt"}, {"|python|pip|pyproject.toml,requirements.txt,setup.py"}},
      {{"Package.swift"}, {"|swift|swift-package-manager|Package.swift"}},
      {{"Gemfile"}, {"|ruby|bundler|Gemfile"}},
      {{"composer.json"}, {"|php|composer|composer.json"}},
      {{"pubspec.yaml"}, {"|dart|dart|pubspec.yaml"}},
      {{"main.tf", "Makefile"}, {"|terraform|terraform|main.tf"}},
      {{"README.md", "tsconfig.json", "uv.lock"}, {}},
  };
  for (const Case& c : cases) {
    // A fresh tree for each case keeps the files of one row from adding markers to the next.
    fixtureTree tree;
    std::string label;
    for (const std::string& name : c.files) {
      // The files are empty, so these rows rest on names alone; rules that read file contents have
      // their own tests below.
      tree.file(name);
      label += name + " ";
    }
    const workspaceDetection found = detectProject(tree.root());
    EXPECT_EQ(summary(found.Components), c.components) << label;
    if (c.components.empty()) {
      EXPECT_TRUE(found.Languages.empty()) << label;
      EXPECT_TRUE(found.Tasks.empty()) << label;
    }
  }
}

TEST(ProjectDetection, MarkerNamesAndIgnoredDirectories) {
  // Fixed names must match exactly, case included, but the .sln and .csproj endings match in any
  // case, as "x.CsProj" shows. A bare ".sln" counts as well.
  for (const char* name : {"go.mod", "go.work", "package.json", "pyproject.toml", "requirements.txt", "setup.py",
                           "Cargo.toml", "pom.xml", "build.gradle", "build.gradle.kts", "CMakeLists.txt",
                           "Package.swift", "Gemfile", "composer.json", "pubspec.yaml", "main.tf", "Makefile",
                           "justfile", "App.sln", "x.CsProj", ".sln"}) {
    EXPECT_TRUE(isProjectMarker(name)) << name;
  }
  // Near misses: another case of a fixed name, a suffix that is not at the end, a suffix without
  // its dot, and a trailing space.
  for (const char* name : {"makefile", "Go.mod", "cmakelists.txt", "App.sln.bak", "sln", "csproj", "go.mod "}) {
    EXPECT_FALSE(isProjectMarker(name)) << name;
  }
  for (const char* name : {".git", ".HG", ".Svn", ".idea", ".vscode", ".cache", ".next", ".turbo", ".venv", "VENV",
                           "Node_Modules", "vendor", "dist", "Build", "TARGET", "coverage", "__pycache__",
                           "BU\xC4\xB0LD", ".\xC4\xB0" "DEA"}) {
    EXPECT_TRUE(ignoredProjectDirectory(name)) << name;
  }
  // The whole name has to match. A longer name such as "builds", a path that ends in an ignored
  // name, and the empty string are all kept.
  for (const char* name : {"builds", "src/build", "node-modules", "git", ".github", ""}) {
    EXPECT_FALSE(ignoredProjectDirectory(name)) << name;
  }
}

TEST(ProjectDetection, NodeLanguageAndPackageManager) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    bool tsconfigDirectory;
    std::string component;
  };
  // TypeScript follows from a typescript dependency or a tsconfig.json file; the word inside a
  // description does not count, nor does a directory of that name. The lock files rank pnpm, then
  // yarn, then bun, whichever others are present, and without one the manager is npm.
  const Case cases[] = {
      {{{"package.json", R"({"devDependencies":{"typescript":"^5.4.0"}})"}}, false, "|typescript|npm|package.json"},
      {{{"package.json", "{}"}, {"tsconfig.json", "{}"}}, false, "|typescript|npm|package.json"},
      {{{"package.json", "{}"}}, true, "|javascript|npm|package.json"},
      {{{"package.json", R"({"description":"no typescript here"})"}}, false, "|javascript|npm|package.json"},
      {{{"package.json", "{}"}, {"yarn.lock", ""}, {"pnpm-lock.yaml", ""}}, false, "|javascript|pnpm|package.json"},
      {{{"package.json", "{}"}, {"yarn.lock", ""}, {"bun.lock", ""}}, false, "|javascript|yarn|package.json"},
      {{{"package.json", "{}"}, {"bun.lockb", ""}}, false, "|javascript|bun|package.json"},
      {{{"package.json", "{}"}, {"bun.lock", ""}}, false, "|javascript|bun|package.json"},
  };
  for (const Case& c : cases) {
    fixtureTree tree;
    std::string label;
    for (const auto& [name, content] : c.files) {
      tree.file(name, content);
      label += name + " ";
    }
    // Creates tsconfig.json as a directory, so a check for mere existence would wrongly report
    // TypeScript.
    if (c.tsconfigDirectory) tree.dir("tsconfig.json");
    EXPECT_EQ(summary(detectProject(tree.root()).Components), lines{c.component}) << label;
  }
}

TEST(ProjectDetection, PythonBuildSystem) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string buildSystem;
  };
  // Signs of uv are weighed before signs of poetry, whether they come from a lock file or a table
  // in pyproject.toml. So uv.lock beats a [tool.poetry] table, and a [tool.uv.sources] table beats
  // poetry.lock. The text "tool.uv" as a plain value is no table header and leaves pip, the
  // fallback.
  const Case cases[] = {
      {{{"pyproject.toml", "[tool.poetry]\nname = \"x\"\n"}, {"uv.lock", ""}}, "uv"},
      {{{"pyproject.toml", "[tool.uv.sources]\n"}, {"poetry.lock", ""}}, "uv"},
      {{{"pyproject.toml", "[tool.poetry.dependencies]\n"}}, "poetry"},
      {{{"requirements.txt", "requests\n"}, {"poetry.lock", ""}}, "poetry"},
      {{{"setup.py", ""}, {"uv.lock", ""}}, "uv"},
      {{{"pyproject.toml", "[project]\nname = \"tool.uv\"\n"}}, "pip"},
      {{{"requirements.txt", ""}}, "pip"},
  };
  for (const Case& c : cases) {
    fixtureTree tree;
    for (const auto& [name, content] : c.files) tree.file(name, content);
    EXPECT_EQ(pythonBuildSystem(tree.root()), c.buildSystem) << c.files.front().first << " " << c.files.front().second;
    // The same tree goes through full detection too, so the helper's answer and the component's
    // build system cannot drift apart.
    const auto components = detectProject(tree.root()).Components;
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].BuildSystem, c.buildSystem);
  }
  // A lock file that is a directory does not count.
  fixtureTree tree;
  tree.file("pyproject.toml").dir("uv.lock");
  EXPECT_EQ(pythonBuildSystem(tree.root()), "pip");
}

TEST(ProjectDetection, WalkPrunesIgnoredDirectoriesButNeverTheRoot) {
  fixtureTree tree;
  // The walk starts at "build", itself an ignored name, to show that the rule applies only to
  // directories below the root. The tree mixes ignored names in several spellings with near misses
  // such as "distribution", and "tools" has no marker of its own yet must be walked to reach
  // "tools/lib".
  tree.file("build/go.mod")
      .file("build/Node_Modules/left-pad/package.json", "{}")
      .file("build/web/node_modules/react/package.json", "{}")
      .file("build/web/package.json", "{}")
      .file("build/Build/Makefile")
      .file("build/.GIT/hooks/Makefile")
      .file("build/vendor/github.com/x/go.mod")
      .file("build/tools/lib/Cargo.toml")
      .file("build/tools/makefile")
      .file("build/DIST/pom.xml")
      .file("build/distribution/pom.xml");
  const workspaceDetection found = detectProject(tree.path("build"));
  EXPECT_EQ(summary(found.Components),
            (lines{"|go|go|go.mod", "distribution|java|maven|pom.xml", "tools/lib|rust|cargo|Cargo.toml",
                   "web|javascript|npm|package.json"}));
  // Languages have their own order: the components run go, java, rust, javascript, but this list
  // is alphabetical.
  EXPECT_EQ(found.Languages, (lines{"go", "java", "javascript", "rust"}));
  // Index 2 is tools/lib in the sorted list above. The name is the last path element, not the
  // whole relative root.
  EXPECT_EQ(found.Components[2].Name, "lib");
  EXPECT_EQ(found.Components[2].Root, tree.path("build/tools/lib"));
}

TEST(ProjectDetection, MarkersAreFoundSixLevelsBelowTheRootButNotSeven) {
  fixtureTree tree;
  // The directory "6" is six levels down and its go.mod is found; "7" and "h" lie at levels seven
  // and eight and are not reached.
  tree.file("1/2/3/4/5/6/go.mod").file("1/2/3/4/5/6/7/Cargo.toml").file("a/b/c/d/e/f/g/h/pom.xml");
  EXPECT_EQ(summary(detectProject(tree.root()).Components), (lines{"1/2/3/4/5/6|go|go|go.mod"}));
  // The depth counts from the root given, wherever it sits.
  EXPECT_EQ(summary(detectProject(tree.path("1")).Components),
            (lines{"2/3/4/5/6|go|go|go.mod", "2/3/4/5/6/7|rust|cargo|Cargo.toml"}));
}

TEST(ProjectDetection, ComponentsSortByRelativeRootInByteOrder) {
  fixtureTree tree;
  // "-" sorts before "/", and upper case before lower case.
  tree.file("a/b/go.mod").file("a-b/go.mod").file("a/Cargo.toml").file("B/Gemfile").file("a/b/Cargo.toml");
  // In bytes "-" is 2D and "/" is 2F, so "a-b" sorts before "a/b". Comparing element by element
  // would reverse them, since "a" is shorter than "a-b". The two components of a/b tie on the path
  // and fall back to language.
  EXPECT_EQ(summary(detectProject(tree.root()).Components),
            (lines{"B|ruby|bundler|Gemfile", "a|rust|cargo|Cargo.toml", "a-b|go|go|go.mod", "a/b|go|go|go.mod",
                   "a/b|rust|cargo|Cargo.toml"}));
  // Candidates are one per directory, not one per component: a/b holds two markers and appears
  // once, so five components come from four candidates.
  const auto candidates = findComponentCandidates(tree.root());
  lines roots;
  // Cutting off the root's length leaves the leading slash, hence "/B" rather than "B". The root
  // has no markers here and is not listed.
  for (const componentCandidate& c : candidates) roots.push_back(c.root.substr(tree.root().size()));
  EXPECT_EQ(roots, (lines{"/B", "/a", "/a-b", "/a/b"}));
}

TEST(ProjectDetection, SymbolicLinksAreReportedAsThemselves) {
  fixtureTree tree;
  // Entering the alias would report the component of "real" a second time. The target
  // "../real/go.mod" is resolved from the link's own directory, app. The last link dangles, yet
  // its name alone makes it a marker; with no content to read, the result is plain javascript with
  // npm.
  tree.file("real/go.mod")
      .symlink("real", "alias")             // a link to a directory is not entered
      .symlink("../real/go.mod", "app/go.mod")  // a link to a file is a marker like a file
      .symlink("missing.json", "web/package.json");
  const workspaceDetection found = detectProject(tree.root());
  EXPECT_EQ(summary(found.Components),
            (lines{"app|go|go|go.mod", "real|go|go|go.mod", "web|javascript|npm|package.json"}));
}

TEST(ProjectDetection, RootWithoutMarkersYieldsNothing) {
  fixtureTree tree;
  tree.file("README.md").file("src/main.c").file("node_modules/x/package.json", "{}");
  const auto candidates = findComponentCandidates(tree.root());
  // When no directory has a marker, the root is still returned as the only candidate, with an
  // empty marker set. detectProject must turn that into empty lists, not into a component without
  // a build system.
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].root, tree.root());
  EXPECT_TRUE(candidates[0].markers.empty());
  const workspaceDetection found = detectProject(tree.root());
  EXPECT_TRUE(found.Components.empty());
  EXPECT_TRUE(found.Languages.empty());
  EXPECT_TRUE(found.Tasks.empty());
}

TEST(ProjectDetection, DetectWorkspaceFillsTheRecordsLists) {
  // A type local to this test with just these four members is enough for detectWorkspace, so it
  // does not depend on one particular record type. Languages starts with "stale" to tell replacing
  // the list from appending to it.
  struct record {
    std::string Root;
    std::vector<std::string> Languages{"stale"};
    std::vector<projectComponent> Components{};
    std::vector<projectTask> Tasks{};
  };
  fixtureTree tree;
  tree.file("Cargo.toml");
  record ws;
  // The trailing "/./" names the same directory in another spelling. Component identifiers hash
  // the root's text, so without cleaning, the same project would get a different identifier.
  ws.Root = tree.root() + "/./";
  // The result tests false on success.
  EXPECT_FALSE(detectWorkspace(ws));
  EXPECT_EQ(ws.Languages, lines{"rust"});
  ASSERT_EQ(ws.Components.size(), 1u);
  EXPECT_EQ(ws.Components[0].Root, tree.root()) << "the root is cleaned";
  // Cargo contributes check, test and build.
  EXPECT_EQ(ws.Tasks.size(), 3u);
}

TEST(ProjectDetection, MarkerSuffixHelpers) {
  const std::set<std::string> markers{"go.mod", "b.SLN", "A.csproj", "a.sln", "Z.CSPROJ"};
  EXPECT_TRUE(hasMarkerSuffix(markers, ".sln"));
  EXPECT_FALSE(hasMarkerSuffix(markers, ".toml"));
  // The result keeps the set's byte order across both suffixes rather than grouping by the order
  // they were asked for: A.csproj and Z.CSPROJ come first because upper case sorts before lower
  // case, although ".sln" is the first suffix given.
  EXPECT_EQ(markersWithSuffix(markers, {".sln", ".csproj"}), (lines{"A.csproj", "Z.CSPROJ", "a.sln", "b.SLN"}));
  EXPECT_EQ(markersWithSuffix(markers, {".sln"}), (lines{"a.sln", "b.SLN"}));
}

}  // namespace
}  // namespace devtools
