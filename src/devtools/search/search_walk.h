// The built-in scan's walk of one target: each directory's entries in byte
// order, depth first, the ignored project directories (".git",
// "node_modules", ...) left out below the target, and only regular files
// handed out. Links are never followed, so nothing outside the target is
// reached through one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"

namespace devtools {

struct walkedFile {
  std::string absolute;
  std::string relative;  // to the workspace root
};

class searchWalk {
 public:
  // `target` is absolute; `relative` is its path relative to the workspace
  // root ("." for the root itself). With an extension only files whose
  // extension equals it (ignoring letter case) are handed out.
  searchWalk(base::ContextPtr ctx, std::string target, std::string relative, std::string extension);

  // The next file, or nothing once the walk has ended. A target that cannot
  // be read, a directory that cannot be listed or the end of the context
  // ends the walk.
  std::optional<walkedFile> next();

 private:
  struct entry {
    std::string name;
    unsigned char type;  // a dirent d_type
  };
  struct openDirectory {
    std::string absolute;
    std::string relative;
    std::vector<entry> entries;
    std::size_t next = 0;
  };

  bool wanted(const std::string& name) const;
  bool enter(std::string absolute, std::string relative);
  void end();

  base::ContextPtr ctx_;
  std::string extension_;
  std::optional<walkedFile> pendingFile_;  // a file target, handed out first
  std::vector<openDirectory> stack_;
};

}  // namespace devtools
