// The package shapes refused for every ecosystem, and the use of "/" that
// each ecosystem gives a name of its own.
#include "devtools/projectdeps/package_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace devtools {
namespace {

// Both npm and pip install a local file when the argument ends like an
// archive (pip's is_archive_file, npm's tarball names).
constexpr std::array<std::string_view, 12> archiveSuffixes = {
    ".whl", ".zip", ".tar", ".tgz", ".tar.gz", ".tbz", ".tar.bz2", ".txz", ".tar.xz", ".tlz", ".tar.lz", ".tar.lzma",
};

bool holdsControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool endsLikeAnArchive(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return std::any_of(archiveSuffixes.begin(), archiveSuffixes.end(),
                     [&](std::string_view suffix) { return std::string_view(lower).ends_with(suffix); });
}

// A "." or ".." between slashes walks the file tree, never a registry.
bool holdsRelativeStep(std::string_view name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view segment = name.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

// Shapes that mean a path or a URL to every package manager: a scheme
// (also npm's file:, link:, github: and git+ssh: and Windows drive letters),
// a backslash, or a start that names the file tree.
bool looksLikeALocation(std::string_view name) {
  if (name.find(':') != std::string_view::npos || name.find('\\') != std::string_view::npos) return true;
  const char first = name.front();
  return first == '/' || first == '.' || first == '~' || holdsRelativeStep(name) || endsLikeAnArchive(name);
}

// npm reads "owner/repo" (also after "name@") as a GitHub repository; the
// only registry name holding a slash is a scoped one, "@scope/name".
bool jsSlashesAllowed(std::string_view name) {
  const size_t slashes = static_cast<size_t>(std::count(name.begin(), name.end(), '/'));
  return slashes == 0 || (slashes == 1 && name.front() == '@');
}

}  // namespace

bool acceptablePackageName(packageEcosystem ecosystem, std::string_view name) {
  if (name.empty() || name.front() == '-' || holdsControlCharacter(name) || looksLikeALocation(name)) return false;
  switch (ecosystem) {
    case packageEcosystem::go:
      // Module paths are slash-separated by nature.
      return true;
    case packageEcosystem::javascript:
      return jsSlashesAllowed(name);
    case packageEcosystem::python:
      // Project names never hold a slash; pip takes one as a path.
      return name.find('/') == std::string_view::npos;
  }
  return false;
}

}  // namespace devtools
