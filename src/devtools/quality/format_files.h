// What a formatter is handed for a component's targets: files, never a
// directory, so that no formatter walks a tree by rules of its own (through
// symbolic links out of the workspace, into vendored or generated code),
// cut into argument lists of a size every system accepts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "devtools/diagnostics/tree_files.h"

namespace devtools {

// Argument text per formatter run.
inline constexpr std::size_t formatterArgumentBytes = argumentListBytes;

// The files for `targets` (absolute, already resolved through symbolic
// links, inside `workspaceRoot`), in target order, none twice:
// - a target that is not a directory stands for itself, existing or not
//   (the formatter reports a missing one), unless it is a FIFO, a device or
//   a socket, which is left out;
// - a directory target stands for the regular files below it whose names
//   end with one of `extensions` (and are longer than it), each directory's
//   files in byte order before its subdirectories in byte order; ignored
//   project directories below the target are left out and no link to a
//   directory is entered, so no walk loops;
// - a link met there stands for the file it resolves to when that is a
//   regular file with one of the extensions, inside the workspace and not
//   below an ignored directory; a link out of the workspace, a dangling
//   link or a loop of links is left out.
// Paths that come from a walk hold no symbolic link, so a file reached under
// two names is handed once. The walk stops early once `ctx` has ended.
std::vector<std::string> formatterFiles(const base::ContextPtr& ctx, std::string_view workspaceRoot,
                                        const std::vector<std::string>& targets,
                                        const std::vector<std::string_view>& extensions);

// argumentBatches (tree_files.h) cuts the files into argument lists.

}  // namespace devtools
