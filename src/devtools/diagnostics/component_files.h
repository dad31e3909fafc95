// Which files of a component its file checkers take when the run names no
// file: the Go files of the module's packages and the Python sources of the
// project, found below the component's directory targets (below its root
// when it has no targets) by the shared tree walk.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "devtools/diagnostics/tree_files.h"
#include "devtools/workspace/project_component.h"

namespace devtools {

// The files of the module's packages as the go tool sees them: no testdata
// directories, no directory or file whose name begins with "." or "_", and
// no nested module (a directory holding its own go.mod).
const treeWalkRules& goPackageFiles();

// The project's Python sources: no virtual environment (a directory holding
// pyvenv.cfg, whatever its name) besides the ignored directories, which hold
// __pycache__, .venv and venv.
const treeWalkRules& pythonSourceFiles();

// The files the rules take below each target of the component that is a
// directory, or below the component's root when there are no targets, in
// that order, none twice; files named as targets themselves are left out
// (their checkers take them as named). Links are followed only to files
// inside the component's root.
std::vector<std::string> componentFilesBelow(const base::ContextPtr& ctx, const std::vector<std::string>& targets,
                                             const projectComponent& component, const treeWalkRules& rules);

}  // namespace devtools
