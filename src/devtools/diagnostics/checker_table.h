// Which checkers a component's language calls for, as data: one row per
// checker with the checks that ask for it, how its program is found, the
// arguments it gets and the reader of its output. Rows run in table order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "devtools/workspace/project_component.h"

namespace devtools {

// How a row's program is found.
enum class checkerProgram {
  workspaceCommand,  // by name through resolveWorkspaceCommand; its runner says when it is missing
  toolchain,         // a catalogued toolchain (recorded, private or on the search path)
  projectNode,       // the component's own node_modules/.bin program
};

// How a row's output becomes diagnostics.
enum class checkerReader {
  gofmt,         // a difference per file is one "format" warning; the arguments are the files
  gofmtListing,  // gofmt -l over the files given as arguments, then the gofmt reader on those it lists
  generic,  // the generic line patterns, under the row's source
  eslint,   // ESLint's JSON report
  ruff,     // Ruff's JSON report
};

// What a row works out its runs from.
struct checkerInput {
  base::ContextPtr ctx;  // ends the walks of the component's files early
  const std::vector<std::string>& targets;  // the component's targets; empty for the whole component
  const projectComponent& component;
};

struct checkerRow {
  std::vector<std::string_view> languages;
  std::vector<std::string_view> checks;  // any of them (or "all") asks for the row
  std::string_view source;               // the findings' source for the generic reader
  checkerProgram lookup;
  std::string_view program;
  checkerReader reader;
  // One argument list per run of the program (none: the row has nothing to
  // do for these targets).
  std::function<std::vector<std::vector<std::string>>(const checkerInput& input)> invocations;
  // The checker error to report when the program cannot be found; none
  // means the row is skipped silently.
  std::function<std::optional<std::string>(const projectComponent& component)> unavailable;
};

// The rows for Go, Python, JavaScript and TypeScript components.
const std::vector<checkerRow>& checkerTable();

// Whether any row is for the language; components of other languages run
// their detected lint tasks instead.
bool languageHasCheckers(std::string_view language);

}  // namespace devtools
