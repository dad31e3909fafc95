// Remembering where an installation put a program, so that resolution finds
// it first from then on.
#pragma once

#include <string>

#include "base/error.h"
#include "devtools/core/store.h"

namespace devtools {

// Sets `name` to `path` in the "dependency_paths" setting, keeping the
// other entries (a stored value that is not an object is replaced).
base::Error recordDependencyPath(developerStore& store, const std::string& name, const std::string& path);

}  // namespace devtools
