// Project trees for the detection tests: a private temporary directory in
// which a test lays out files, directories and symbolic links by relative
// path, removed with everything in it when the object dies.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace workspacetest {

class fixtureTree {
 public:
  fixtureTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "devtools-detect-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The canonical form, since detection reports paths under the root as given.
    base_ = std::filesystem::canonical(pattern).string();
  }
  fixtureTree(const fixtureTree&) = delete;
  fixtureTree& operator=(const fixtureTree&) = delete;
  ~fixtureTree() {
    for (const std::string& dir : locked_) ::chmod(dir.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }

  // The temporary directory itself: the workspace root unless a test picks
  // a directory below it.
  const std::string& root() const { return base_; }
  std::string path(const std::string& relative) const { return relative.empty() ? base_ : base_ + "/" + relative; }

  // Writes a file, creating its parent directories.
  fixtureTree& file(const std::string& relative, const std::string& content = "") {
    const std::filesystem::path target = path(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("write " + target.string());
    return *this;
  }

  fixtureTree& dir(const std::string& relative) {
    std::filesystem::create_directories(path(relative));
    return *this;
  }

  // A symbolic link at `relative` whose content is `target`, as given.
  fixtureTree& symlink(const std::string& target, const std::string& relative) {
    const std::filesystem::path link = path(relative);
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
    return *this;
  }

  // Takes every permission off a directory; given back before removal.
  fixtureTree& lock(const std::string& relative) {
    const std::string target = path(relative);
    if (::chmod(target.c_str(), 0) != 0) throw std::runtime_error("chmod " + target);
    locked_.push_back(target);
    return *this;
  }

 private:
  std::string base_;
  std::vector<std::string> locked_;
};

}  // namespace workspacetest
