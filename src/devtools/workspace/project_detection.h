// Project detection: finds the directories of a workspace that hold project
// marker files (go.mod, package.json, Cargo.toml, ...) and turns each into
// its components, one per language and build system, with their tasks.
// Detection reads directory listings and at most package.json and
// pyproject.toml per directory; it runs nothing, writes nothing, follows no
// symbolic link below the root and never fails.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "devtools/workspace/project_component.h"
#include "devtools/workspace/project_files.h"

namespace devtools {

// How deep below the workspace root directories are entered: markers are
// found in the root and down to this many levels below it.
inline constexpr int maxProjectDirectoryDepth = 6;

// A directory of the workspace with the marker files found directly in it.
struct componentCandidate {
  std::string root{};  // absolute directory
  std::set<std::string> markers{};
};

// The lists detection fills in a workspace record.
struct workspaceDetection {
  std::vector<std::string> Languages{};          // without repeats, in byte order
  std::vector<projectComponent> Components{};    // by relative root, then language
  std::vector<projectTask> Tasks{};              // by identifier
};

// Detects the workspace below `root` (absolute; cleaned here). A root that
// is missing, unreadable or not a directory gives empty lists.
workspaceDetection detectProject(std::string_view root);

// Fills the Languages, Components and Tasks of a workspace record from its
// Root. Never fails; the error is there for callers that check one anyway.
template <typename WorkspaceRecord>
base::Error detectWorkspace(WorkspaceRecord& workspace) {
  workspaceDetection found = detectProject(workspace.Root);
  workspace.Languages = std::move(found.Languages);
  workspace.Components = std::move(found.Components);
  workspace.Tasks = std::move(found.Tasks);
  return {};
}

// The candidates below `root` in byte order of their directories: the walk
// alone, with the root candidate (no markers) when nothing was found.
std::vector<componentCandidate> findComponentCandidates(std::string_view root);

// The components one candidate yields, in rule order (Go, Node, Python,
// Rust, Maven, Gradle, .NET, Swift, Ruby, PHP, Dart, Terraform, CMake, and
// Make or Just only when none of those matched).
std::vector<projectComponent> componentsFromCandidate(std::string_view workspaceRoot,
                                                      const componentCandidate& candidate);

// Exactly one of the eighteen marker names, or a name ending in ".sln" or
// ".csproj" in any letter case.
bool isProjectMarker(std::string_view name);

// Directory names never entered (".git", "node_modules", "build", ...),
// compared in lower case.
bool ignoredProjectDirectory(std::string_view name);

// Whether some marker, lower-cased, ends with the suffix.
bool hasMarkerSuffix(const std::set<std::string>& markers, std::string_view suffix);

// The markers, as spelled, whose lower-cased names end with one of the
// suffixes, in byte order.
std::vector<std::string> markersWithSuffix(const std::set<std::string>& markers,
                                           const std::vector<std::string>& suffixes);

// "pnpm", "yarn" or "bun" by the first lock file present in the directory,
// otherwise "npm".
std::string nodePackageManager(std::string_view dir);

// "uv", "poetry" or "pip" by pyproject.toml's tool tables and the lock files
// in the directory.
std::string pythonBuildSystem(std::string_view dir);

// A file or directory name in lower case, as Unicode lower-casing would give
// for the letters that matter here: ASCII, plus KELVIN SIGN to "k" and LATIN
// CAPITAL LETTER I WITH DOT ABOVE to "i".
std::string lowerCaseName(std::string_view name);

}  // namespace devtools
