// A patch from the unified diffs a formatter prints in its preview (gofmt
// -d, goimports -d, ruff format --diff): each file's "---" and "+++" lines,
// with whatever names and time stamps the formatter wrote, become the
// header of its workspace-relative path (patchFileHeader), and its hunks
// are copied line for line. What stands outside the files' hunks ("diff
// …" lines, counts, notes) is left out.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace devtools {

// The workspace-relative path of the file a "+++" line names (its time
// stamp already cut off), or why it names none the patch may hold.
using diffNameResolver = std::function<base::Result<std::string>(std::string_view name)>;

// The patch of `output`; empty when it holds no file's changes. A name the
// resolver refuses fails it, and so does a hunk whose lines do not match
// its counts: "formatter diff is malformed: …".
base::Result<std::string> patchFromDiffOutput(std::string_view output, const diffNameResolver& resolve);

}  // namespace devtools
