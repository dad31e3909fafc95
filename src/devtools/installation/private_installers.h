// The installations the application makes in its own data directory,
// without the system package manager: gopls and goimports with the Go
// toolchain, ruff in a Python virtual environment.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "devtools/core/job_state.h"
#include "devtools/core/services.h"
#include "devtools/dependencies/dependency_catalog.h"

namespace devtools {

// Runs the entry's private installer (its `Private` method) and records the
// installed program in "dependency_paths". Go or Python must resolve first.
base::Error installPrivateDependency(const base::ContextPtr& ctx, jobState& job, const loadedState& state,
                                     const dependencySpec& entry);

}  // namespace devtools
