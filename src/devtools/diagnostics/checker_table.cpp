// The checker table.
#include "devtools/diagnostics/checker_table.h"

#include <algorithm>

#include "base/paths.h"
#include "devtools/diagnostics/component_files.h"
#include "devtools/diagnostics/diagnostic_targets.h"
#include "devtools/diagnostics/python_compile_check.h"
#include "devtools/diagnostics/tree_files.h"
#include "devtools/workspace/project_files.h"

namespace devtools {
namespace {

using invocationList = std::vector<std::vector<std::string>>;

std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The targets, or the component root (".") when checking all of it.
std::vector<std::string> targetsOrRoot(const std::vector<std::string>& targets) {
  return targets.empty() ? std::vector<std::string>{"."} : targets;
}

invocationList once(std::vector<std::string> args) { return {std::move(args)}; }

std::optional<std::string> silent(const projectComponent&) { return std::nullopt; }

}  // namespace

const std::vector<checkerRow>& checkerTable() {
  static const std::vector<checkerRow> rows = {
      {.languages = {"go"},
       .checks = {"format"},
       .source = "gofmt",
       .lookup = checkerProgram::workspaceCommand,
       .program = "gofmt",
       .reader = checkerReader::gofmt,
       .invocations = [](const checkerInput& in) -> invocationList {
         std::vector<std::string> files = filesWithExtension(in.targets, ".go");
         if (files.empty()) return {};
         return once(std::move(files));
       },
       .unavailable = silent},
      // Without file targets, the Go files of the packages below the
      // directory targets (or the root): a listing finds those to diff.
      {.languages = {"go"},
       .checks = {"format"},
       .source = "gofmt",
       .lookup = checkerProgram::workspaceCommand,
       .program = "gofmt",
       .reader = checkerReader::gofmtListing,
       .invocations = [](const checkerInput& in) -> invocationList {
         return argumentBatches(componentFilesBelow(in.ctx, in.targets, in.component, goPackageFiles()),
                                argumentListBytes);
       },
       .unavailable = silent},
      {.languages = {"go"},
       .checks = {"syntax", "type", "test"},
       .source = "go-test",
       .lookup = checkerProgram::workspaceCommand,
       .program = "go",
       .reader = checkerReader::generic,
       .invocations = [](const checkerInput& in) -> invocationList {
         return once(concat({"test", "-json"}, goPatternsForTargets(in.targets, in.component)));
       },
       .unavailable = silent},
      // go vet runs on whole components only.
      {.languages = {"go"},
       .checks = {"lint"},
       .source = "go-vet",
       .lookup = checkerProgram::workspaceCommand,
       .program = "go",
       .reader = checkerReader::generic,
       .invocations = [](const checkerInput& in) -> invocationList {
         if (!in.targets.empty()) return {};
         return once({"vet", "./..."});
       },
       .unavailable = silent},
      {.languages = {"python"},
       .checks = {"lint"},
       .source = "ruff",
       .lookup = checkerProgram::toolchain,
       .program = "ruff",
       .reader = checkerReader::ruff,
       .invocations = [](const checkerInput& in) -> invocationList {
         return once(concat({"check", "--output-format", "json"}, targetsOrRoot(in.targets)));
       },
       .unavailable = [](const projectComponent&) -> std::optional<std::string> {
         return "ruff is unavailable; call install_app";
       }},
      {.languages = {"python"},
       .checks = {"syntax"},
       .source = "python",
       .lookup = checkerProgram::toolchain,
       .program = "python",
       .reader = checkerReader::generic,
       .invocations = [](const checkerInput& in) -> invocationList {
         invocationList runs;
         // Isolated (-I): a py_compile.py of the project's own, beside the
         // component's root, must not stand in for the standard module.
         for (const std::string& file : filesWithExtension(in.targets, ".py")) {
           runs.push_back({"-I", "-m", "py_compile", file});
         }
         return runs;
       },
       .unavailable = silent},
      // Without file targets, the project's sources below the directory
      // targets (or the root), compiled in memory: nothing is written.
      {.languages = {"python"},
       .checks = {"syntax"},
       .source = "python",
       .lookup = checkerProgram::toolchain,
       .program = "python",
       .reader = checkerReader::generic,
       .invocations = [](const checkerInput& in) -> invocationList {
         invocationList runs;
         const std::vector<std::string> files =
             componentFilesBelow(in.ctx, in.targets, in.component, pythonSourceFiles());
         for (const std::vector<std::string>& batch : argumentBatches(files, argumentListBytes)) {
           runs.push_back(pythonCompileArguments(batch));
         }
         return runs;
       },
       .unavailable = silent},
      {.languages = {"javascript", "typescript"},
       .checks = {"lint"},
       .source = "eslint",
       .lookup = checkerProgram::projectNode,
       .program = "eslint",
       .reader = checkerReader::eslint,
       .invocations = [](const checkerInput& in) -> invocationList {
         return once(concat({"--format", "json"}, targetsOrRoot(in.targets)));
       },
       .unavailable = [](const projectComponent& component) -> std::optional<std::string> {
         if (!hasJavaScriptTooling(component.Root, "eslint")) return std::nullopt;
         return "eslint is configured but its project-local executable is unavailable; install project dependencies";
       }},
      // The type check needs the project's own TypeScript set-up.
      {.languages = {"javascript", "typescript"},
       .checks = {"type"},
       .source = "typescript",
       .lookup = checkerProgram::projectNode,
       .program = "tsc",
       .reader = checkerReader::generic,
       .invocations = [](const checkerInput& in) -> invocationList {
         if (!fileExists(base::joinPath(in.component.Root, "tsconfig.json"))) return {};
         return once({"--noEmit", "--pretty", "false"});
       },
       .unavailable = [](const projectComponent&) -> std::optional<std::string> {
         return "tsc is unavailable; install project dependencies";
       }},
  };
  return rows;
}

bool languageHasCheckers(std::string_view language) {
  for (const checkerRow& row : checkerTable()) {
    if (std::find(row.languages.begin(), row.languages.end(), language) != row.languages.end()) return true;
  }
  return false;
}

}  // namespace devtools
