// The directory walk of detection: lists directories below the workspace
// root without following symbolic links, prunes ignored and too deep
// directories, and collects marker names per directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "base/paths.h"
#include "devtools/workspace/project_detection.h"

namespace devtools {
namespace {

using candidateMap = std::map<std::string, std::set<std::string>>;

// The path of an entry as a cleaned join would give it.
std::string childPath(const std::string& dir, std::string_view name) {
  if (dir == ".") return std::string(name);
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// One directory's listing, kept only when it could be read to the end: a
// directory that fails half way is skipped whole, markers included.
struct listing {
  std::vector<std::string> markers;
  std::vector<std::string> directories;
};

bool readListing(DIR* dir, listing& out) {
  const int fd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) return errno == 0;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      // An entry that vanished since the listing is simply not there.
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      isDirectory = S_ISDIR(st.st_mode);
    }
    if (isDirectory) {
      out.directories.emplace_back(name);
    } else if (isProjectMarker(name)) {
      out.markers.emplace_back(name);
    }
  }
}

class markerWalk {
 public:
  explicit markerWalk(candidateMap& candidates) : candidates_(candidates) {}

  // Walks the open directory `dir` (owned here) at `path`, whose entries
  // have depth `entryDepth`.
  void walk(DIR* dir, const std::string& path, int entryDepth) {
    listing entries;
    if (!readListing(dir, entries)) {
      ::closedir(dir);
      return;
    }
    // Files of an entered directory are never deeper than the deepest
    // entered directory plus one, so every marker listed here counts.
    if (!entries.markers.empty()) {
      std::set<std::string>& markers = candidates_[path];
      for (std::string& marker : entries.markers) markers.insert(std::move(marker));
    }
    // Listing order is kept: the candidates are sorted afterwards, so the
    // order of the walk cannot show in any result.
    for (const std::string& name : entries.directories) {
      if (ignoredProjectDirectory(name) || entryDepth > maxProjectDirectoryDepth) continue;
      // O_NOFOLLOW: an entry replaced by a symbolic link since the listing
      // fails to open instead of leading out of the tree.
      const int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      DIR* child = ::fdopendir(fd);
      if (child == nullptr) {
        ::close(fd);
        continue;
      }
      walk(child, childPath(path, name), entryDepth + 1);
    }
    ::closedir(dir);
  }

 private:
  candidateMap& candidates_;
};

// Depth of the root's own entries: the count of "/" in a child path beyond
// the count in the root, which is 0 rather than 1 for the root "/".
int rootEntryDepth(const std::string& root) {
  auto slashes = [](std::string_view text) { return static_cast<int>(std::count(text.begin(), text.end(), '/')); };
  return slashes(childPath(root, "x")) - slashes(root);
}

}  // namespace

std::vector<componentCandidate> findComponentCandidates(std::string_view root) {
  const std::string cleanRoot = base::cleanPath(root);
  candidateMap candidates;
  // The root itself is opened through symbolic links and never skipped by
  // name; everything below it is taken as it is.
  const int fd = ::open(cleanRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* dir = ::fdopendir(fd)) {
      markerWalk(candidates).walk(dir, cleanRoot, rootEntryDepth(cleanRoot));
    } else {
      ::close(fd);
    }
  }
  std::vector<componentCandidate> ordered;
  if (candidates.empty()) {
    ordered.push_back(componentCandidate{cleanRoot, {}});
    return ordered;
  }
  ordered.reserve(candidates.size());
  for (auto& [path, markers] : candidates) ordered.push_back(componentCandidate{path, std::move(markers)});
  return ordered;
}

}  // namespace devtools
