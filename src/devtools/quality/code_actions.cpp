// Code actions: each component's formatter over the files its targets give,
// one entry per component however many runs its files took.
#include "devtools/quality/code_actions.h"

#include <fmt/format.h>

#include <utility>

#include "devtools/core/bounded_buffer.h"
#include "devtools/core/command_runner.h"
#include "devtools/dependencies/dependency_catalog.h"
#include "devtools/diagnostics/checker_runners.h"
#include "devtools/diagnostics/diagnostic_targets.h"
#include "devtools/quality/format_files.h"
#include "devtools/quality/formatter_table.h"
#include "devtools/quality/preview_patch.h"
#include "devtools/workspace/open_workspace.h"

namespace devtools {
namespace {

std::string rowProgram(const loadedState& state, const projectComponent& component, const formatterRow& row) {
  switch (row.lookup) {
    case checkerProgram::toolchain:
      return resolveDependency(workspaceDependencies(state), std::string(row.program)).path;
    case checkerProgram::projectNode:
      return localNodeBinary(component.Root, row.program);
    case checkerProgram::workspaceCommand:
      break;
  }
  return std::string(row.program);
}

// What the runs of one component's formatter showed, as one run would: both
// streams in order (the newest bytes up to the runner's cap), and the exit
// status and error of the first run that failed.
struct formatterRun {
  boundedBuffer out{defaultMaxOutputBytes};
  boundedBuffer err{defaultMaxOutputBytes};
  int exitCode = 0;
  base::Error error;
};

// `patch`, in a preview, gathers the changes of each run that prints them.
void runInBatches(const base::ContextPtr& ctx, const std::string& executable, const formatterCommand& formatter,
                  const std::vector<std::string>& files, const std::string& dir, formatterRun& run,
                  previewPatch* patch) {
  for (const std::vector<std::string>& batch : argumentBatches(files, formatterArgumentBytes)) {
    std::vector<std::string> args = formatter.args;
    args.insert(args.end(), batch.begin(), batch.end());
    base::WithError<commandResult> ran = runCommand(ctx, nullptr, executable, args, dir, nullptr, formatterTimeout, 0);
    if (patch != nullptr && formatter.patch == formatterPatch::fromDiff) patch->addDiffOutput(ran.value);
    run.out.Write(ran.value.Stdout);
    run.err.Write(ran.value.Stderr);
    if (!ran.error) continue;
    if (!run.error) {
      run.error = ran.error;
      run.exitCode = ran.value.ExitCode;
    }
    // A formatter that ran and reported (files to change, files it cannot
    // parse) leaves the next batch to run; one that did not start, was
    // killed, timed out or is no longer wanted ends the component.
    const bool reported = ran.value.ExitCode > 0 && !ran.error.is(base::ErrorKind::deadlineExceeded);
    if (!reported || ctx->done()) return;
  }
}

base::Json componentEntry(const projectComponent& component, bool dryRun, std::string out, std::string err,
                          int exitCode, const base::Error& error) {
  base::Json entry = base::Json::object({{"component_id", component.ID},
                                         {"language", component.Language},
                                         {"dry_run", dryRun},
                                         {"stdout", std::move(out)},
                                         {"stderr", std::move(err)},
                                         {"exit_code", static_cast<double>(exitCode)}});
  if (error) entry["error"] = error.text();
  return entry;
}

base::Error nothingToFormat(const workspaceState& workspace, const projectComponent& component,
                            const std::vector<std::string>& targets) {
  return base::errorf("nothing to format: no {} files in {}", component.Language,
                      fmt::join(relativeTargets(workspace, targets), ", "));
}

}  // namespace

formatterCommand formatterFor(const loadedState& state, const projectComponent& component, const std::string& action,
                              bool dryRun) {
  const formatterRow* row = formatterRowFor(component.Language, action);
  if (row == nullptr) return {};
  formatterCommand command{rowProgram(state, component, *row), {}, row->extensions, row->patch, {}, {}};
  if (command.program.empty()) return {};
  for (std::string_view arg : dryRun ? row->previewArgs : row->writeArgs) command.args.emplace_back(arg);
  for (std::string_view arg : row->listArgs) command.listArgs.emplace_back(arg);
  for (std::string_view arg : row->printArgs) command.printArgs.emplace_back(arg);
  return command;
}

base::Result<base::Json> applyCodeActionWork(const base::ContextPtr& ctx, const loadedState& state,
                                             const workspaceState& workspace, const std::vector<std::string>& targets,
                                             const std::string& action, bool dryRun) {
  base::Result<std::vector<std::string>> resolved = resolveWorkspaceTargets(workspace, targets);
  if (!resolved.ok()) return resolved.error();
  base::Json results = base::Json::array();
  // Unlike a diagnostic run there is no fall-back to every component:
  // targets in no component format nothing.
  for (const projectComponent& component : workspace.Components) {
    const std::vector<std::string> componentTargets = targetsWithin(component, *resolved);
    if (componentTargets.empty()) continue;
    const formatterCommand formatter = formatterFor(state, component, action, dryRun);
    if (formatter.program.empty()) continue;
    const std::string executable = resolveWorkspaceCommand(state, formatter.program, component);
    if (executable.empty()) return base::errorf("formatter is unavailable for {}", component.Language);
    // Directories are never handed over: a formatter's own walk follows
    // links out of the workspace.
    const std::vector<std::string> files = formatterFiles(ctx, workspace.Root, componentTargets, formatter.extensions);
    if (base::Error stopped = ctx->err()) return stopped;
    previewPatch patch(workspace.Root, component.Root, files);
    if (files.empty()) {
      base::Json entry =
          componentEntry(component, dryRun, "", "", 0, nothingToFormat(workspace, component, componentTargets));
      if (dryRun) patch.addTo(entry);
      results.push_back(std::move(entry));
      continue;
    }
    formatterRun run;
    runInBatches(ctx, executable, formatter, files, component.Root, run, dryRun ? &patch : nullptr);
    if (dryRun && formatter.patch == formatterPatch::fromPrintedFiles && !ctx->done()) {
      patch.addPrintedFiles(ctx, executable, formatter);
    }
    base::Json entry =
        componentEntry(component, dryRun, run.out.String(), run.err.String(), run.exitCode, run.error);
    if (dryRun) patch.addTo(entry);
    results.push_back(std::move(entry));
  }
  return base::Json::object({{"action", action},
                             {"dry_run", dryRun},
                             {"results", results.empty() ? base::Json(nullptr) : std::move(results)}});
}

}  // namespace devtools
