// Which formatter a component's language gets, as data: one row per
// formatter with the action it serves, how its program is found, its
// arguments for a preview and for writing, and the file names it takes
// from a directory. The files to format follow the arguments.
#pragma once

#include <string_view>
#include <vector>

#include "devtools/diagnostics/checker_table.h"

namespace devtools {

// How the changes a preview shows become a patch: from the unified diff
// the preview prints, or, for a formatter that prints no diff, from the
// text it prints for each file it lists as one it would change.
enum class formatterPatch { fromDiff, fromPrintedFiles };

struct formatterRow {
  std::vector<std::string_view> languages;
  std::string_view action;  // the one action the row serves; "" for every action
  checkerProgram lookup;
  std::string_view program;
  std::vector<std::string_view> previewArgs;  // a dry run, which writes nothing
  std::vector<std::string_view> writeArgs;
  // A directory target gives the formatter the files whose names end with
  // one of these.
  std::vector<std::string_view> extensions;
  formatterPatch patch = formatterPatch::fromDiff;
  // fromPrintedFiles: the arguments before the files with which the
  // formatter names those it would change, one a line, and those before
  // one file with which it prints that file laid out.
  std::vector<std::string_view> listArgs{};
  std::vector<std::string_view> printArgs{};
};

// Go: goimports for "organize_imports", gofmt otherwise (-d or -w);
// Python: ruff format (--check --diff in a dry run), keeping Ruff's own
// exclusions for the files it is handed; JavaScript and TypeScript: the
// project-local prettier (--check or --write; its patch from
// --list-different and the text it prints for each file listed).
const std::vector<formatterRow>& formatterTable();

// The first row for the language that serves the action; null when the
// language has no formatter here.
const formatterRow* formatterRowFor(std::string_view language, std::string_view action);

}  // namespace devtools
