// Walks of a project tree for the files a program is handed, one by one,
// never a directory: no program then walks the tree by rules of its own
// (through symbolic links out of the workspace, into vendored or generated
// code, onto a FIFO it would wait on), and the lists are cut into argument
// lists of a size every system accepts. The checkers of a diagnostic run
// and the formatters of code actions share them.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"

namespace devtools {

// Argument text per program run, as xargs keeps by default: far below the
// system's limit on arguments and environment together.
inline constexpr std::size_t argumentListBytes = 128 * 1024;

// Which files a walk takes and which directories below the walked one it
// leaves out (with all below them). The ignored project directories are
// always left out.
struct treeWalkRules {
  // A file is taken when its name ends with one of these and is longer.
  std::vector<std::string_view> extensions;
  // Further directory names left out.
  std::vector<std::string_view> skippedDirectories{};
  // Directory and file names beginning with one of these are left out.
  std::vector<std::string_view> skippedPrefixes{};
  // A directory holding a file of one of these names is left out: the root
  // of a tree of its own (another module, a virtual environment).
  std::vector<std::string_view> boundaryFiles{};
};

// Gathers files in the order they are added or walked, none twice.
// - `walk` takes the regular files below a directory that the rules take,
//   each directory's files in byte order before its subdirectories in byte
//   order; no link to a directory is entered, so no walk loops, and FIFOs,
//   devices and sockets are never taken;
// - a link met there stands for the file it resolves to when that is a
//   regular file the rules take, inside `root` and not below a directory the
//   rules leave out; a link out of `root`, a dangling link or a loop of
//   links is left out.
// Paths that come from a walk hold no symbolic link, so a file reached under
// two names is taken once. A walk stops early once its context has ended.
class treeFileCollector {
 public:
  // `root`: absolute and resolved; every file taken lies inside it.
  treeFileCollector(std::string_view root, treeWalkRules rules);

  // A path the caller names itself, taken as it is (once).
  void add(const std::string& path);
  void walk(const base::ContextPtr& ctx, const std::string& directory);
  std::vector<std::string> take();

 private:
  bool wanted(std::string_view name) const;
  bool skippedDirectory(const std::string& path, std::string_view name) const;
  bool reachedFrom(const std::string& base, const std::string& path) const;
  void followLink(const std::string& walked, const std::string& link);

  std::string root_;
  treeWalkRules rules_;
  std::set<std::string> seen_;
  std::vector<std::string> files_;
};

// The files in order, cut into consecutive batches whose argument text
// (each path with its terminating NUL and its pointer) stays within
// `maxBytes`; a path longer than that is a batch of its own. No batch is
// empty.
std::vector<std::vector<std::string>> argumentBatches(const std::vector<std::string>& files, std::size_t maxBytes);

}  // namespace devtools
