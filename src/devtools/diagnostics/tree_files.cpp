// The walk reads each directory's listing whole, sorts it and closes it
// before going deeper, so it holds one descriptor at a time whatever the
// depth, and keeps the directories still to visit on a stack of its own.
#include "devtools/diagnostics/tree_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/paths.h"
#include "devtools/workspace/project_detection.h"
#include "devtools/workspace/project_files.h"

namespace devtools {
namespace {

enum class entryKind { file, directory, link, other };

struct listedEntry {
  std::string name;
  entryKind kind;
};

entryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return entryKind::file;
  if (S_ISDIR(mode)) return entryKind::directory;
  if (S_ISLNK(mode)) return entryKind::link;
  return entryKind::other;  // FIFOs, devices and sockets are never taken
}

// The entries of the directory, by name; none when it cannot be opened.
// O_NOFOLLOW: a directory replaced by a link since it was listed is not
// entered.
std::vector<listedEntry> sortedEntries(const std::string& dir) {
  std::vector<listedEntry> entries;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return entries;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return entries;
  }
  while (const dirent* found = ::readdir(listing)) {
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    entryKind kind = found->d_type == DT_REG   ? entryKind::file
                     : found->d_type == DT_DIR ? entryKind::directory
                     : found->d_type == DT_LNK ? entryKind::link
                                               : entryKind::other;
    if (found->d_type == DT_UNKNOWN) {
      struct stat st {};
      // An entry that vanished since the listing is simply not there.
      if (::fstatat(fd, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      kind = kindOf(st.st_mode);
    }
    entries.push_back(listedEntry{std::string(name), kind});
  }
  ::closedir(listing);
  std::sort(entries.begin(), entries.end(), [](const listedEntry& a, const listedEntry& b) { return a.name < b.name; });
  return entries;
}

bool startsWithAny(std::string_view name, const std::vector<std::string_view>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

}  // namespace

treeFileCollector::treeFileCollector(std::string_view root, treeWalkRules rules)
    : root_(base::cleanPath(root)), rules_(std::move(rules)) {}

void treeFileCollector::add(const std::string& path) {
  if (seen_.insert(path).second) files_.push_back(path);
}

void treeFileCollector::walk(const base::ContextPtr& ctx, const std::string& directory) {
  std::vector<std::string> pending{directory};
  while (!pending.empty() && !ctx->done()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    std::vector<std::string> subdirectories;
    for (const listedEntry& entry : sortedEntries(dir)) {
      if (entry.kind == entryKind::other || (entry.kind == entryKind::file && !wanted(entry.name))) continue;
      std::string path = base::joinPath(dir, entry.name);
      if (entry.kind == entryKind::file) {
        add(path);
      } else if (entry.kind == entryKind::link) {
        followLink(directory, path);
      } else if (!skippedDirectory(path, entry.name)) {
        subdirectories.push_back(std::move(path));
      }
    }
    // The first subdirectory is visited next.
    pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
  }
}

std::vector<std::string> treeFileCollector::take() { return std::move(files_); }

bool treeFileCollector::wanted(std::string_view name) const {
  if (startsWithAny(name, rules_.skippedPrefixes)) return false;
  return std::any_of(rules_.extensions.begin(), rules_.extensions.end(), [&](std::string_view extension) {
    return name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension;
  });
}

bool treeFileCollector::skippedDirectory(const std::string& path, std::string_view name) const {
  if (ignoredProjectDirectory(name) || startsWithAny(name, rules_.skippedPrefixes)) return true;
  if (std::find(rules_.skippedDirectories.begin(), rules_.skippedDirectories.end(), name) !=
      rules_.skippedDirectories.end()) {
    return true;
  }
  return std::any_of(rules_.boundaryFiles.begin(), rules_.boundaryFiles.end(),
                     [&](std::string_view marker) { return fileExists(base::joinPath(path, marker)); });
}

// Whether a walk from `base` reaches `path` below it: no directory between
// them is one the rules leave out.
bool treeFileCollector::reachedFrom(const std::string& base, const std::string& path) const {
  base::Result<std::string> relative = base::relPath(base, path);
  if (!relative.ok() || base::relativePathLeavesBase(*relative)) return false;
  for (std::string dir = base::dirName(*relative); dir != "."; dir = base::dirName(dir)) {
    if (skippedDirectory(base::joinPath(base, dir), base::baseName(dir))) return false;
  }
  return true;
}

// A link stands for its file only where a walk could have found that file
// itself: below the walked directory, or elsewhere inside the root.
void treeFileCollector::followLink(const std::string& walked, const std::string& link) {
  char buf[PATH_MAX];
  if (::realpath(link.c_str(), buf) == nullptr) return;
  const std::string resolved = buf;
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (!wanted(base::baseName(resolved)) || !base::pathWithin(root_, resolved)) return;
  if (!reachedFrom(base::pathWithin(walked, resolved) ? walked : root_, resolved)) return;
  add(resolved);
}

std::vector<std::vector<std::string>> argumentBatches(const std::vector<std::string>& files, std::size_t maxBytes) {
  std::vector<std::vector<std::string>> batches;
  std::size_t used = 0;
  for (const std::string& file : files) {
    const std::size_t cost = file.size() + 1 + sizeof(char*);
    if (batches.empty() || used + cost > maxBytes) {
      batches.emplace_back();
      used = 0;
    }
    batches.back().push_back(file);
    used += cost;
  }
  return batches;
}

}  // namespace devtools
