// The walk keeps one listing per directory level, read whole and sorted
// before any entry is handed out.
#include "devtools/search/search_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "devtools/workspace/project_detection.h"

namespace devtools {
namespace {

unsigned char direntType(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return DT_UNKNOWN;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISREG(st.st_mode)) return DT_REG;
  return DT_LNK;  // anything else is as unwanted as a link
}

std::string childPath(const std::string& parent, const std::string& name) {
  if (parent.empty() || parent == ".") return name;
  return parent.back() == '/' ? parent + name : parent + "/" + name;
}

}  // namespace

searchWalk::searchWalk(base::ContextPtr ctx, std::string target, std::string relative, std::string extension)
    : ctx_(std::move(ctx)), extension_(std::move(extension)) {
  const unsigned char type = direntType(target);
  if (type == DT_DIR) {
    if (!enter(std::move(target), std::move(relative))) end();
  } else if (type == DT_REG && wanted(target.substr(target.find_last_of('/') + 1))) {
    pendingFile_ = walkedFile{std::move(target), std::move(relative)};
  }
}

std::optional<walkedFile> searchWalk::next() {
  if (pendingFile_) return std::exchange(pendingFile_, std::nullopt);
  while (!stack_.empty()) {
    if (ctx_->done()) {
      end();
      return std::nullopt;
    }
    openDirectory& top = stack_.back();
    if (top.next == top.entries.size()) {
      stack_.pop_back();
      continue;
    }
    const entry& item = top.entries[top.next++];
    std::string absolute = childPath(top.absolute, item.name);
    std::string relative = childPath(top.relative, item.name);
    const unsigned char type = item.type == DT_UNKNOWN ? direntType(absolute) : item.type;
    if (type == DT_REG) {
      if (wanted(item.name)) return walkedFile{std::move(absolute), std::move(relative)};
    } else if (type == DT_DIR && !ignoredProjectDirectory(item.name)) {
      // `top` and `item` die with the push.
      if (!enter(std::move(absolute), std::move(relative))) {
        end();
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

bool searchWalk::wanted(const std::string& name) const {
  if (extension_.empty()) return true;
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  return lowerCaseName(std::string_view(name).substr(dot + 1)) == extension_;
}

bool searchWalk::enter(std::string absolute, std::string relative) {
  // O_NOFOLLOW: a directory swapped for a link since it was listed fails to
  // open instead of leading out of the target.
  const int fd = ::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  openDirectory listing{std::move(absolute), std::move(relative), {}, 0};
  while (const dirent* found = ::readdir(dir)) {
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    listing.entries.push_back(entry{std::string(name), found->d_type});
  }
  ::closedir(dir);
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const entry& a, const entry& b) { return a.name < b.name; });
  stack_.push_back(std::move(listing));
  return true;
}

void searchWalk::end() {
  stack_.clear();
  pendingFile_.reset();
}

}  // namespace devtools
