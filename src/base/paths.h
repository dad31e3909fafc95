// Lexical path handling with Go's path/filepath semantics on POSIX, the
// user's home and configuration directories, and small text helpers for
// paths and command output.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// Shortest equivalent path by lexical processing: repeated separators
// collapse, "." elements go, ".." removes the element before it (a ".." at
// the root is dropped), "" becomes ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; "" when every
// element is empty.
std::string joinPath(std::string_view a, std::string_view b);
std::string joinPath(std::initializer_list<std::string_view> elements);

bool isAbsPath(std::string_view path);

// The last element (Go's filepath.Base): trailing slashes dropped, "/" for
// the root, "." for the empty path.
std::string baseName(std::string_view path);
// All but the last element, cleaned (Go's filepath.Dir): "." when there is
// no slash, "/" for a child of the root.
std::string dirName(std::string_view path);

// Absolute and cleaned, relative paths resolved against the working
// directory (the $PWD spelling when it names the same directory, as Go does).
Result<std::string> absPath(std::string_view path);

// The relative path that reaches `target` from `base`, lexically. Fails with
// "Rel: can't make <target> relative to <base>" when one is absolute and the
// other not, or when `base` would need to climb out of an unknown "..".
Result<std::string> relPath(std::string_view base, std::string_view target);

// $HOME, else the password database entry; empty when neither is known.
std::string homeDir();

// $XDG_CONFIG_HOME, else $HOME/.config (Go's os.UserConfigDir on Linux).
Result<std::string> userConfigDir();

// Go's strings.TrimSpace: ASCII and Unicode white space off both ends.
std::string trimSpace(std::string_view text);

// Trimmed; "~" is the home directory; "~/rest" and "~\rest" are the home
// directory joined with rest (backslashes turned into slashes); anything else
// is cleaned.
std::string expandHome(std::string_view path);

// Whether `target` lies at or under `base`, lexically after making both
// absolute (symbolic links are not followed).
bool pathWithin(std::string_view base, std::string_view target);

// Whether a cleaned relative path (from relPath) climbs out of its base:
// ".." or "../…"; a name that merely begins with two dots ("..b.py") stays
// inside.
bool relativePathLeavesBase(std::string_view relative);

// The first non-blank line of the text, trimmed; "" when there is none.
std::string firstOutputLine(std::string_view text);

}  // namespace base
