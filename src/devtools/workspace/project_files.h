// The few project files that detection and task discovery look into: a test
// for plain files, whole-file reads that never block or throw, and the parts
// of package.json that matter (the word "typescript" and the scripts).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace devtools {

// Whether the path exists (symbolic links followed) and is not a directory.
bool fileExists(std::string_view path);
// Whether the path exists (symbolic links followed) and is a directory.
bool directoryExists(std::string_view path);

// The whole content of a regular file (symbolic links followed), or nothing
// when it is missing, unreadable or not a regular file: a FIFO or device
// under a marker's name must neither block nor stream forever.
std::optional<std::string> readProjectFile(std::string_view path);

// Whether the package.json at `path` contains the text "typescript" in
// double quotes anywhere; an unreadable file does not.
bool packageUsesTypeScript(std::string_view path);

// The "scripts" object of the package.json at `path`, as script name to
// command text. Nothing when the file cannot be read, is not JSON, or when
// "scripts" is anything but an object of texts; an empty map when it is
// missing or null. Invalid UTF-8 in the file reads as U+FFFD.
std::optional<std::map<std::string, std::string>> readPackageScripts(std::string_view path);

}  // namespace devtools
