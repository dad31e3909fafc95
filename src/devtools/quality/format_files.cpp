// The walk reads each directory's listing whole, sorts it and closes it
// before going deeper, so it holds one descriptor at a time whatever the
// depth, and keeps the directories still to visit on a stack of its own.
#include "devtools/quality/format_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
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
  return entryKind::other;  // FIFOs, devices and sockets are never handed out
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

// Whether a walk from `base` reaches `path` below it: no directory between
// them is an ignored one.
bool reachedFrom(const std::string& base, const std::string& path) {
  base::Result<std::string> relative = base::relPath(base, path);
  if (!relative.ok() || base::relativePathLeavesBase(*relative)) return false;
  for (std::string dir = base::dirName(*relative); dir != "."; dir = base::dirName(dir)) {
    if (ignoredProjectDirectory(base::baseName(dir))) return false;
  }
  return true;
}

class fileCollector {
 public:
  fileCollector(std::string_view root, const std::vector<std::string_view>& extensions)
      : root_(base::cleanPath(root)), extensions_(extensions) {}

  void add(const std::string& path) {
    if (seen_.insert(path).second) files_.push_back(path);
  }

  void walk(const base::ContextPtr& ctx, const std::string& target) {
    std::vector<std::string> pending{target};
    while (!pending.empty() && !ctx->done()) {
      const std::string dir = std::move(pending.back());
      pending.pop_back();
      std::vector<std::string> subdirectories;
      for (const listedEntry& entry : sortedEntries(dir)) {
        const std::string path = base::joinPath(dir, entry.name);
        switch (entry.kind) {
          case entryKind::file:
            if (wanted(entry.name)) add(path);
            break;
          case entryKind::directory:
            if (!ignoredProjectDirectory(entry.name)) subdirectories.push_back(path);
            break;
          case entryKind::link:
            followLink(target, path);
            break;
          case entryKind::other:
            break;
        }
      }
      // The first subdirectory is visited next.
      pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
    }
  }

  std::vector<std::string> take() { return std::move(files_); }

 private:
  bool wanted(std::string_view name) const {
    return std::any_of(extensions_.begin(), extensions_.end(), [&](std::string_view extension) {
      return name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension;
    });
  }

  // A link stands for its file only where a walk could have found that file
  // itself: below the target, or elsewhere in the workspace.
  void followLink(const std::string& target, const std::string& link) {
    char buf[PATH_MAX];
    if (::realpath(link.c_str(), buf) == nullptr) return;
    const std::string resolved = buf;
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (!wanted(base::baseName(resolved)) || !base::pathWithin(root_, resolved)) return;
    if (!reachedFrom(base::pathWithin(target, resolved) ? target : root_, resolved)) return;
    add(resolved);
  }

  std::string root_;
  const std::vector<std::string_view>& extensions_;
  std::set<std::string> seen_;
  std::vector<std::string> files_;
};

}  // namespace

std::vector<std::string> formatterFiles(const base::ContextPtr& ctx, std::string_view workspaceRoot,
                                        const std::vector<std::string>& targets,
                                        const std::vector<std::string_view>& extensions) {
  fileCollector files(workspaceRoot, extensions);
  for (const std::string& target : targets) {
    struct stat st {};
    if (directoryExists(target)) {
      files.walk(ctx, target);
    } else if (::stat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
      files.add(target);
    }
    // A FIFO, device or socket is never handed out: a formatter reading one
    // would wait on it until its time limit.
  }
  return files.take();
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
