// Readers of the plain-text output of compilers, type checkers and test
// runners: lines of the form file:line:column: message (and tsc's
// file(line,column): error TSnnnn: message) become findings. Nothing here
// runs a program; odd output never fails, it is skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devtools/diagnostics/diagnostic.h"
#include "devtools/diagnostics/go_test_output.h"  // the go test -json reader that feeds it
#include "devtools/workspace/project_component.h"
#include "devtools/workspace/workspace_state.h"

namespace devtools {

// One finding per line that matches the tsc form or the generic form, in
// order. Reported paths are resolved against the component's root; a file
// part holding a space must name an existing file (that drops time stamps of
// log lines). Lines beginning with "{" are skipped. A line of 1 MiB or more
// ends the reading; what was found before it is kept.
std::vector<diagnostic> parseGenericDiagnostics(const workspaceState& workspace, std::string_view source,
                                                std::string_view output, const projectComponent& component);

// The reported path without surrounding double quotes and white space; an
// absolute one as it is, any other joined to `dir`.
std::string resolveReportedPath(std::string_view dir, std::string_view reported);

}  // namespace devtools
