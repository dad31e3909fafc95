// Readers of the plain-text output of compilers, type checkers and test
// runners: lines of the form file:line:column: message (and tsc's
// file(line,column): error TSnnnn: message) become findings, and the event
// stream of go test -json becomes plain test output again. Nothing here runs
// a program; odd output never fails, it is skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devtools/diagnostics/diagnostic.h"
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

// A Go module on disk: the directory of its go.mod and the module path
// that file declares ("" when unknown).
struct goModule {
  std::string Root{};
  std::string Path{};
};

// The module whose go.mod lies in `root`: the first "module" line's path,
// without quotes or trailing comment. Path is "" when the file is missing or
// names no module.
goModule readGoModule(std::string_view root);

// The output of go test -json with every event that carries a non-empty
// "Output" replaced by that text (which brings its own line end); every
// other line, build errors and events without output included, is kept with
// a line feed. A line of 4 MiB or more ends the reading.
// A test prints its file name relative to its package's directory; when an
// event's "Package" lies below `module` and the text begins with such a file
// name (after white space, before ":line") that exists there, the name is
// rewritten relative to the module root, which the line parser reads against.
std::string goTestOutput(std::string_view output, const goModule& module = {});

}  // namespace devtools
