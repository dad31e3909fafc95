// The checker runners: each runs one program for a component through the
// command runner and turns what it prints into diagnostics.
#include "devtools/diagnostics/checker_runners.h"

#include <fmt/format.h>

#include <chrono>

#include "base/paths.h"
#include "devtools/core/command_runner.h"
#include "devtools/core/setting_keys.h"
#include "devtools/core/store.h"
#include "devtools/diagnostics/checker_output.h"
#include "devtools/diagnostics/diagnostic_run.h"
#include "devtools/diagnostics/gofmt_diff.h"
#include "devtools/diagnostics/gofmt_listing.h"
#include "devtools/diagnostics/json_reports.h"
#include "devtools/diagnostics/python_compile_output.h"

namespace devtools {
namespace {

constexpr std::chrono::seconds gofmtTimeout{30};
constexpr std::chrono::seconds jsonReporterTimeout{600};

// The runner keeps the newest bytes of each stream up to its cap; a checker
// whose output was cut reported findings that are no longer there.
base::Error truncationError(const commandResult& result) {
  if (!result.Metadata || !result.Metadata->value("output_truncated", false)) return {};
  const double cap = result.Metadata->value("max_output_bytes", 0.0);
  return base::wrap(truncatedCheckerOutput(), fmt::format("{} printed more than {} bytes",
                                                          compactCommand(result.Path, result.Args),
                                                          static_cast<int64_t>(cap)));
}

// The JSON reporters: a report that decodes is the answer whatever the exit
// status (the checkers exit non-zero when they found something); otherwise
// the command's own failure explains more than the decoding error.
diagnosticsOutcome fromJSONReport(const base::WithError<commandResult>& run,
                                  base::Result<std::vector<diagnostic>> decoded) {
  if (checkerIncomplete(run.error)) {
    return {decoded.ok() ? std::move(*decoded) : std::vector<diagnostic>(), run.error};
  }
  if (decoded.ok()) return {std::move(*decoded), base::Error()};
  return {{}, run.error ? run.error : decoded.error()};
}

// gofmt -d per file with the program already found.
diagnosticsOutcome gofmtDifferences(const base::ContextPtr& ctx, jobState* job, const workspaceState& workspace,
                                    const std::string& gofmt, const std::vector<std::string>& files,
                                    const projectComponent& component) {
  std::vector<diagnostic> found;
  for (const std::string& file : files) {
    base::WithError<commandResult> run =
        runCommand(ctx, job, gofmt, {"-d", file}, component.Root, nullptr, gofmtTimeout, 0);
    if (run.error) return {std::move(found), run.error};
    if (!base::trimSpace(run.value.Stdout).empty()) {
      const int64_t line = gofmtFirstChangedLine(run.value.Stdout);
      found.push_back(newDiagnostic(workspace, "gofmt", "warning", "format", "File is not gofmt-formatted", file,
                                    line, 1, line, 1));
    }
  }
  return {std::move(found), base::Error()};
}

}  // namespace

diagnosticsOutcome runGofmtCheck(const base::ContextPtr& ctx, const loadedState& state, jobState* job,
                                 const workspaceState& workspace, const std::vector<std::string>& files,
                                 const projectComponent& component) {
  const std::string gofmt = resolveWorkspaceCommand(state, "gofmt", component);
  if (gofmt.empty()) return {{}, base::Error::make("gofmt is not available")};
  return gofmtDifferences(ctx, job, workspace, gofmt, files, component);
}

diagnosticsOutcome runGofmtListing(const base::ContextPtr& ctx, const loadedState& state, jobState* job,
                                   const workspaceState& workspace, const std::vector<std::string>& files,
                                   const projectComponent& component) {
  const std::string gofmt = resolveWorkspaceCommand(state, "gofmt", component);
  if (gofmt.empty()) return {{}, base::Error::make("gofmt is not available")};
  std::vector<std::string> args{"-l"};
  args.insert(args.end(), files.begin(), files.end());
  const std::chrono::seconds timeout{readSetting(state.store, settings::commandTimeoutSeconds)};
  base::WithError<commandResult> run = runCommand(ctx, job, gofmt, args, component.Root, nullptr, timeout, 0);
  if (checkerIncomplete(run.error)) return {{}, run.error};
  if (base::Error cut = truncationError(run.value)) return {{}, cut};
  const std::vector<std::string> listed = gofmtListedFiles(run.value.Stdout, files);
  if (listed.empty()) return {{}, run.error};
  diagnosticsOutcome found = gofmtDifferences(ctx, job, workspace, gofmt, listed, component);
  if (!found.failure) found.failure = run.error;
  return found;
}

diagnosticsOutcome runGenericDiagnosticCommand(const base::ContextPtr& ctx, const loadedState& state, jobState* job,
                                               const workspaceState& workspace, const std::string& source,
                                               const std::string& program, const projectComponent& component,
                                               const std::vector<std::string>& args) {
  const std::string executable = resolveWorkspaceCommand(state, program, component);
  if (executable.empty()) return {{}, base::errorf("{} is not available", program)};
  return runGenericDiagnosticCommandPath(ctx, state, job, workspace, source, executable, component, args);
}

diagnosticsOutcome runGenericDiagnosticCommandPath(const base::ContextPtr& ctx, const loadedState& state,
                                                   jobState* job, const workspaceState& workspace,
                                                   const std::string& source, const std::string& executable,
                                                   const projectComponent& component,
                                                   const std::vector<std::string>& args) {
  const std::chrono::seconds timeout{readSetting(state.store, settings::commandTimeoutSeconds)};
  base::WithError<commandResult> run = runCommand(ctx, job, executable, args, component.Root, nullptr, timeout, 0);
  std::string output = run.value.Stdout + "\n" + run.value.Stderr;
  if (source == "go-test") output = goTestOutput(output, readGoModule(component.Root));
  if (source == "python") output = pythonCompileOutput(output, component.Root);
  std::vector<diagnostic> found = parseGenericDiagnostics(workspace, source, output, component);
  // A checker that exits non-zero because it found problems is normal; one
  // that was killed, cancelled or cut off printed only part of the answer,
  // so the failure travels with what it found.
  if (checkerIncomplete(run.error)) return {std::move(found), run.error};
  if (base::Error cut = truncationError(run.value)) return {std::move(found), cut};
  if (!run.error) return {std::move(found), base::Error()};
  if (!found.empty()) return {std::move(found), base::Error()};
  return {{}, run.error};
}

diagnosticsOutcome runESLint(const base::ContextPtr& ctx, jobState* job, const workspaceState& workspace,
                             const std::string& executable, const projectComponent& component,
                             const std::vector<std::string>& args) {
  base::WithError<commandResult> run =
      runCommand(ctx, job, executable, args, component.Root, nullptr, jsonReporterTimeout, 0);
  return fromJSONReport(run, parseESLintReport(workspace, run.value.Stdout));
}

diagnosticsOutcome runRuff(const base::ContextPtr& ctx, jobState* job, const workspaceState& workspace,
                           const std::string& executable, const projectComponent& component,
                           const std::vector<std::string>& args) {
  base::WithError<commandResult> run =
      runCommand(ctx, job, executable, args, component.Root, nullptr, jsonReporterTimeout, 0);
  return fromJSONReport(run, parseRuffReport(workspace, run.value.Stdout));
}

}  // namespace devtools
