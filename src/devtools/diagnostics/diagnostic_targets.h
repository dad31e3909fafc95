// How a diagnostic run turns the caller's targets into absolute paths inside
// the workspace, which components they touch, and which files, Go packages
// and project-local Node programs a component's checkers get. Task runs,
// code actions, code search and version control share the target rules.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "devtools/workspace/project_component.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// Each text expanded (~), joined to the root when relative, made absolute
// and resolved through symbolic links where it exists; repeats dropped.
// Fails with "target is outside workspace: %s" for a path outside the root.
// Targets need not exist.
base::Result<std::vector<std::string>> resolveWorkspaceTargets(const workspaceState& workspace,
                                                               const std::vector<std::string>& targets);

// With no targets every component; otherwise the components (in workspace
// order) whose root holds at least one target.
std::vector<projectComponent> componentsForTargets(const workspaceState& workspace,
                                                   const std::vector<std::string>& targets);

// The targets inside the component's root, in order.
std::vector<std::string> targetsWithin(const projectComponent& component, const std::vector<std::string>& targets);

// The targets relative to the root; "" where that cannot be computed.
std::vector<std::string> relativeTargets(const workspaceState& workspace, const std::vector<std::string>& targets);

// The paths that exist, are not directories and whose extension (from the
// last dot of the last element) equals `extension`, ignoring letter case.
std::vector<std::string> filesWithExtension(const std::vector<std::string>& paths, std::string_view extension);

// Go package patterns of the targets relative to the component root: "."
// for the root, "./dir" otherwise (a file names its directory); "./..."
// when no target gives one.
std::vector<std::string> goPatternsForTargets(const std::vector<std::string>& targets,
                                              const projectComponent& component);

// dir/node_modules/.bin/name when that file exists, else "".
std::string localNodeBinary(std::string_view dir, std::string_view name);

// Whether the project in `dir` is set up for the tool: for "eslint" one of
// its configuration files; otherwise (and as a fall-back) the tool's name in
// double quotes in package.json.
bool hasJavaScriptTooling(std::string_view dir, std::string_view tool);

// stableID of the whole content, or "" when the file cannot be read.
std::string fileHash(std::string_view path);

// Content hashes of the targets that are existing non-directories.
std::map<std::string, std::string> targetFileHashes(const std::vector<std::string>& targets);

}  // namespace devtools
