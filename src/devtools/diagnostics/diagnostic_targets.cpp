// Target resolution and the per-component views of targets.
#include "devtools/diagnostics/diagnostic_targets.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/error.h"
#include "base/hash.h"
#include "base/paths.h"
#include "devtools/diagnostics/diagnostic_text.h"
#include "devtools/workspace/project_files.h"

namespace devtools {
// Normalises the caller's targets and derives from them what the checkers need. Resolution comes
// first: the other functions take its absolute paths and compare them with component roots or make
// them relative. From there a run picks the touched components, narrows the targets to each one,
// and builds file lists or Go patterns. Content hashes let the run notice targets that changed
// meanwhile. Nothing is cached, so each call sees the file system as it is at that moment.
base::Result<std::vector<std::string>> resolveWorkspaceTargets(const workspaceState& workspace,
                                                               const std::vector<std::string>& targets) {
  std::vector<std::string> resolved;
  for (const std::string& target : targets) {
    std::string path = base::expandHome(target);
    // Home expansion comes first, since "~/x" would otherwise count as relative and be joined to
    // the root.
    if (path.empty() || path.front() != '/') path = base::joinPath(workspace.Root, path);
    base::Result<std::string> absolute = base::absPath(path);
    if (!absolute.ok()) return absolute.error();
    std::string candidate = *absolute;
    char buf[PATH_MAX];
    // A target that does not exist yet (or a dangling link) keeps its path.
    if (::realpath(candidate.c_str(), buf) != nullptr) candidate = buf;
    // Tested after links are resolved, so a link inside the workspace that points outside is
    // refused. One such target fails the whole call.
    if (!base::pathWithin(workspace.Root, candidate)) return base::errorf("target is outside workspace: {}", path);
    // Compared in resolved form, so a link and the file it points to count as one target.
    if (std::find(resolved.begin(), resolved.end(), candidate) == resolved.end()) resolved.push_back(candidate);
  }
  return resolved;
}

std::vector<projectComponent> componentsForTargets(const workspaceState& workspace,
                                                   const std::vector<std::string>& targets) {
  if (targets.empty()) return workspace.Components;
  std::vector<projectComponent> chosen;
  for (const projectComponent& component : workspace.Components) {
    // Roots may nest: a target in an inner component also selects the outer one.
    const bool touched = std::any_of(targets.begin(), targets.end(),
                                     [&](const std::string& t) { return base::pathWithin(component.Root, t); });
    if (touched) chosen.push_back(component);
  }
  return chosen;
}

std::vector<std::string> targetsWithin(const projectComponent& component, const std::vector<std::string>& targets) {
  std::vector<std::string> within;
  for (const std::string& target : targets) {
    if (base::pathWithin(component.Root, target)) within.push_back(target);
  }
  return within;
}

std::vector<std::string> relativeTargets(const workspaceState& workspace, const std::vector<std::string>& targets) {
  std::vector<std::string> out;
  out.reserve(targets.size());
  for (const std::string& target : targets) {
    base::Result<std::string> rel = base::relPath(workspace.Root, target);
    // A failure still adds an entry, so positions match those of the targets.
    out.push_back(rel.ok() ? *rel : std::string());
  }
  return out;
}

std::vector<std::string> filesWithExtension(const std::vector<std::string>& paths, std::string_view extension) {
  const std::string wanted = lowerCaseText(extension);
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    if (!fileExists(path)) continue;
    const std::string name = base::baseName(path);
    const auto dot = name.find_last_of('.');
    // The dot belongs to the extension: "a.test.TS" gives ".TS" and matches ".ts", but never "ts".
    // A name without a dot matches only an empty extension.
    const std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
    if (lowerCaseText(ext) == wanted) out.push_back(path);
  }
  return out;
}

std::vector<std::string> goPatternsForTargets(const std::vector<std::string>& targets,
                                              const projectComponent& component) {
  std::vector<std::string> patterns;
  for (const std::string& target : targets) {
    // A directory, or a target that does not exist, names itself; a file its directory.
    const std::string dir = fileExists(target) ? base::dirName(target) : target;
    base::Result<std::string> rel = base::relPath(component.Root, dir);
    if (!rel.ok() || base::relativePathLeavesBase(*rel)) continue;
    // The leading "./" makes the go command read "pkg/api" as a directory rather than an import
    // path.
    const std::string pattern = *rel == "." ? std::string(".") : "./" + *rel;
    // Several files of one directory give a single pattern, so the package is checked once.
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) patterns.push_back(pattern);
  }
  if (patterns.empty()) patterns.push_back("./...");
  return patterns;
}

std::string localNodeBinary(std::string_view dir, std::string_view name) {
  const std::string path = base::joinPath({dir, "node_modules", ".bin", name});
  return fileExists(path) ? path : std::string();
}

bool hasJavaScriptTooling(std::string_view dir, std::string_view tool) {
  if (tool == "eslint") {
    static constexpr std::string_view configs[] = {"eslint.config.js", "eslint.config.mjs", "eslint.config.cjs",
                                                   ".eslintrc",        ".eslintrc.json",    ".eslintrc.js",
                                                   ".eslintrc.cjs"};
    for (std::string_view config : configs) {
      if (fileExists(base::joinPath(dir, config))) return true;
    }
  }
  // A plain text search, not a parse: any quoted mention counts, a script's key as well as a
  // dependency. A missing file reads as empty text and gives false.
  const std::string content = readProjectFile(base::joinPath(dir, "package.json")).value_or(std::string());
  return content.find("\"" + std::string(tool) + "\"") != std::string::npos;
}

std::string fileHash(std::string_view path) {
  // Only regular files are read: a FIFO under a target's name must not block.
  std::optional<std::string> content = readProjectFile(path);
  if (!content) return {};
  return base::stableID({std::string_view(*content)});
}

std::map<std::string, std::string> targetFileHashes(const std::vector<std::string>& targets) {
  std::map<std::string, std::string> hashes;
  for (const std::string& target : targets) {
    // A file that exists but cannot be read still gets an entry, with an empty hash, which the run
    // treats as superseded.
    if (fileExists(target)) hashes[target] = fileHash(target);
  }
  return hashes;
}

}  // namespace devtools
