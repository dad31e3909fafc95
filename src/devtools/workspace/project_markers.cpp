// The names detection looks for and the names it never enters: marker files,
// ignored directories and the letter-case rules for both.
#include <algorithm>
#include <array>

#include "devtools/workspace/project_detection.h"

namespace devtools {
namespace {

constexpr std::array<std::string_view, 18> markerNames = {
    "go.mod",        "go.work",        "package.json", "pyproject.toml", "requirements.txt", "setup.py",
    "Cargo.toml",    "pom.xml",        "build.gradle", "build.gradle.kts", "CMakeLists.txt", "Package.swift",
    "Gemfile",       "composer.json",  "pubspec.yaml", "main.tf",        "Makefile",         "justfile",
};

constexpr std::array<std::string_view, 17> ignoredDirectoryNames = {
    ".git", ".hg",   ".svn",         ".idea",  ".vscode", ".cache", ".next",  ".turbo",   ".venv",
    "venv", "node_modules", "vendor", "dist", "build",   "target", "coverage", "__pycache__",
};

constexpr std::string_view kelvinSign = "\xE2\x84\xAA";  // U+212A, lower case "k"
constexpr std::string_view capitalIWithDot = "\xC4\xB0";  // U+0130, lower case "i"

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Whether the name ends with the (lower-case ASCII) suffix ignoring ASCII
// case; names holding the two non-ASCII letters that fold into ASCII go the
// slow way through lowerCaseName.
bool endsWithFolded(std::string_view name, std::string_view suffix) {
  if (name.find('\xE2') != std::string_view::npos || name.find('\xC4') != std::string_view::npos) {
    return endsWith(lowerCaseName(name), suffix);
  }
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::string lowerCaseName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::string_view rest = name.substr(i);
    if (rest.starts_with(kelvinSign)) {
      out += 'k';
      i += kelvinSign.size();
    } else if (rest.starts_with(capitalIWithDot)) {
      out += 'i';
      i += capitalIWithDot.size();
    } else {
      char c = name[i++];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      out += c;
    }
  }
  return out;
}

bool isProjectMarker(std::string_view name) {
  if (std::find(markerNames.begin(), markerNames.end(), name) != markerNames.end()) return true;
  return endsWithFolded(name, ".sln") || endsWithFolded(name, ".csproj");
}

bool ignoredProjectDirectory(std::string_view name) {
  // Every ignored name is short and ASCII; anything longer cannot fold into one.
  if (name.size() > 24) return false;
  const std::string lower = lowerCaseName(name);
  return std::find(ignoredDirectoryNames.begin(), ignoredDirectoryNames.end(), lower) != ignoredDirectoryNames.end();
}

bool hasMarkerSuffix(const std::set<std::string>& markers, std::string_view suffix) {
  return std::any_of(markers.begin(), markers.end(),
                     [&](const std::string& marker) { return endsWith(lowerCaseName(marker), suffix); });
}

std::vector<std::string> markersWithSuffix(const std::set<std::string>& markers,
                                           const std::vector<std::string>& suffixes) {
  std::vector<std::string> found;
  for (const std::string& marker : markers) {
    const std::string lower = lowerCaseName(marker);
    if (std::any_of(suffixes.begin(), suffixes.end(), [&](const std::string& s) { return endsWith(lower, s); })) {
      found.push_back(marker);
    }
  }
  // A std::set already iterates in byte order; sorting keeps that promise
  // independent of the container.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace devtools
