// The formatter table.
#include "devtools/quality/formatter_table.h"

#include <algorithm>

namespace devtools {

const std::vector<formatterRow>& formatterTable() {
  static const std::vector<formatterRow> rows = {
      {.languages = {"go"},
       .action = "organize_imports",
       .lookup = checkerProgram::workspaceCommand,
       .program = "goimports",
       .previewArgs = {"-d"},
       .writeArgs = {"-w"},
       .extensions = {".go"}},
      {.languages = {"go"},
       .action = "",
       .lookup = checkerProgram::workspaceCommand,
       .program = "gofmt",
       .previewArgs = {"-d"},
       .writeArgs = {"-w"},
       .extensions = {".go"}},
      // Files named on the command line escape Ruff's exclusions unless
      // it is told to apply them.
      {.languages = {"python"},
       .action = "",
       .lookup = checkerProgram::toolchain,
       .program = "ruff",
       .previewArgs = {"format", "--check", "--diff", "--force-exclude"},
       .writeArgs = {"format", "--force-exclude"},
       .extensions = {".py", ".pyi", ".ipynb"}},
      // The languages Prettier formats out of the box, by their usual names.
      {.languages = {"javascript", "typescript"},
       .action = "",
       .lookup = checkerProgram::projectNode,
       .program = "prettier",
       .previewArgs = {"--check"},
       .writeArgs = {"--write"},
       .extensions = {".js", ".cjs", ".mjs", ".jsx", ".ts", ".cts", ".mts", ".tsx", ".json", ".jsonc", ".json5",
                      ".css", ".scss", ".less", ".html", ".htm", ".vue", ".md", ".markdown", ".mdx", ".yaml",
                      ".yml", ".graphql", ".gql", ".hbs", ".handlebars"},
       .patch = formatterPatch::fromPrintedFiles,
       .listArgs = {"--list-different"},
       .printArgs = {}},
  };
  return rows;
}

const formatterRow* formatterRowFor(std::string_view language, std::string_view action) {
  for (const formatterRow& row : formatterTable()) {
    const bool forLanguage = std::find(row.languages.begin(), row.languages.end(), language) != row.languages.end();
    if (forLanguage && (row.action.empty() || row.action == action)) return &row;
  }
  return nullptr;
}

}  // namespace devtools
