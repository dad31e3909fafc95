// A diagnostic run: the components its targets touch, the checkers each
// component's language calls for, the merge of their findings, and the
// recording in the history of what the checkers that ran cleanly found.
#include "devtools/diagnostics/diagnostic_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <unordered_set>

#include "base/paths.h"
#include "devtools/diagnostics/checker_runners.h"
#include "devtools/diagnostics/checker_table.h"
#include "devtools/diagnostics/diagnostic_history.h"
#include "devtools/diagnostics/diagnostic_scope.h"
#include "devtools/diagnostics/diagnostic_targets.h"
#include "devtools/workspace/open_workspace.h"
#include "devtools/workspace/project_files.h"
#include "devtools/workspace/task_discovery.h"
#include "pluginbus/envelope.h"

namespace devtools {
namespace {

// Collects one component's findings, the messages of its checkers that
// failed to run, and which checkers (by source) ran and whether cleanly.
class componentFindings {
 public:
  // The checker whose runs are added next.
  void checking(std::string_view source) { source_ = source; }

  // A runner's error counts only when it produced nothing (a failing exit
  // with findings is how checkers report them) or its findings are
  // incomplete.
  void add(diagnosticsOutcome outcome) { add(std::move(outcome), false); }
  // The gofmt check stops at its first failure, keeping what it found.
  void addAlwaysReportingErrors(diagnosticsOutcome outcome) { add(std::move(outcome), true); }
  void checkerError(std::string message) {
    errors_.push_back(std::move(message));
    ran(false);
  }

  componentDiagnosis result() && {
    base::Error err;
    if (!errors_.empty()) err = base::Error::make(fmt::format("{}", fmt::join(errors_, "; ")));
    return {std::move(found_), std::move(err), std::move(checkers_)};
  }

 private:
  void add(diagnosticsOutcome outcome, bool errorAlways) {
    const bool produced = !outcome.findings.empty();
    for (diagnostic& d : outcome.findings) found_.push_back(std::move(d));
    const bool failed = outcome.failure && (errorAlways || !produced || checkerIncomplete(outcome.failure));
    if (failed) errors_.push_back(outcome.failure.text());
    ran(!failed);
  }

  // A source that failed in one of its runs failed.
  void ran(bool clean) {
    for (checkerRun& run : checkers_) {
      if (run.source != source_) continue;
      run.clean = run.clean && clean;
      return;
    }
    checkers_.push_back({source_, clean});
  }

  std::vector<diagnostic> found_;
  std::vector<std::string> errors_;
  std::vector<checkerRun> checkers_;
  std::string source_;
};

// The merged findings that checkers which ran cleanly reported: `merged`
// itself when that is all of them, else a copy of those in `kept`.
const std::vector<diagnostic>& checkedFindings(const std::vector<diagnostic>& merged,
                                               const std::unordered_set<std::string>& checked,
                                               std::vector<diagnostic>& kept) {
  auto isChecked = [&](const diagnostic& d) { return checked.contains(d.Fingerprint); };
  if (std::all_of(merged.begin(), merged.end(), isChecked)) return merged;
  std::copy_if(merged.begin(), merged.end(), std::back_inserter(kept), isChecked);
  return kept;
}

}  // namespace

componentDiagnosis diagnoseComponent(const base::ContextPtr& ctx, const loadedState& state, jobState* job,
                                     const workspaceState& workspace, const std::vector<std::string>& targets,
                                     const projectComponent& component, const std::vector<std::string>& checks) {
  componentFindings findings;
  if (!languageHasCheckers(component.Language)) {
    // Other languages check through the project's own lint tasks.
    if (checkRequested(checks, "lint") || checkRequested(checks, "syntax") || checkRequested(checks, "type")) {
      for (const projectTask& task : tasksForComponent(component)) {
        if (task.Kind != "lint") continue;
        findings.checking(task.Source);
        findings.add(runGenericDiagnosticCommand(ctx, state, job, workspace, task.Source, task.Command, component,
                                                 task.Args));
      }
    }
    return std::move(findings).result();
  }
  for (const checkerRow& row : checkerTable()) {
    if (std::find(row.languages.begin(), row.languages.end(), component.Language) == row.languages.end()) continue;
    if (std::none_of(row.checks.begin(), row.checks.end(),
                     [&](std::string_view check) { return checkRequested(checks, check); })) {
      continue;
    }
    findings.checking(row.source);
    const std::vector<std::vector<std::string>> runs = row.invocations({ctx, targets, component});
    if (runs.empty()) continue;
    std::string executable;  // found here unless the runner resolves it by name
    if (row.lookup != checkerProgram::workspaceCommand) {
      executable = row.lookup == checkerProgram::toolchain
                       ? resolveDependency(workspaceDependencies(state), std::string(row.program)).path
                       : localNodeBinary(component.Root, row.program);
      if (executable.empty()) {
        if (std::optional<std::string> message = row.unavailable(component)) findings.checkerError(*message);
        continue;
      }
    }
    const std::string source(row.source);
    const std::string program(row.program);
    for (const std::vector<std::string>& args : runs) {
      switch (row.reader) {
        case checkerReader::gofmt:
          // gofmt stops at its first failure, which always counts.
          findings.addAlwaysReportingErrors(runGofmtCheck(ctx, state, job, workspace, args, component));
          break;
        case checkerReader::gofmtListing:
          findings.addAlwaysReportingErrors(runGofmtListing(ctx, state, job, workspace, args, component));
          break;
        case checkerReader::generic:
          findings.add(executable.empty()
                           ? runGenericDiagnosticCommand(ctx, state, job, workspace, source, program, component, args)
                           : runGenericDiagnosticCommandPath(ctx, state, job, workspace, source, executable,
                                                             component, args));
          break;
        case checkerReader::eslint:
          findings.add(runESLint(ctx, job, workspace, executable, component, args));
          break;
        case checkerReader::ruff:
          findings.add(runRuff(ctx, job, workspace, executable, component, args));
          break;
      }
    }
  }
  return std::move(findings).result();
}

base::WithError<std::optional<base::Json>> runDiagnosticsWork(const base::ContextPtr& ctx, const loadedState& state,
                                                              jobState* job, const workspaceState& workspace,
                                                              const std::vector<std::string>& targets,
                                                              std::vector<std::string> checks) {
  const auto started = std::chrono::steady_clock::now();
  if (checks.empty()) checks = defaultDiagnosticChecks();

  base::Result<std::vector<std::string>> resolved = resolveWorkspaceTargets(workspace, targets);
  if (!resolved.ok()) return {std::nullopt, resolved.error()};
  const std::map<std::string, std::string> hashesAtStart = targetFileHashes(*resolved);

  std::vector<projectComponent> components = componentsForTargets(workspace, *resolved);
  if (components.empty()) components = workspace.Components;
  const auto componentCount = static_cast<int64_t>(components.size());
  if (job) job->setProgress(0, componentCount, "Running project diagnostics");

  std::vector<diagnostic> collected;
  std::vector<std::string> infrastructureErrors;
  diagnosticRunScope scope = diagnosticRunScopeFor(workspace, *resolved);
  std::unordered_set<std::string> checked;  // fingerprints found by checkers that ran cleanly
  int64_t done = 0;
  for (const projectComponent& component : components) {
    if (base::Error err = ctx->err()) return {std::nullopt, err};
    const std::vector<std::string> componentTargets = targetsWithin(component, *resolved);
    if (job) job->setPhase("diagnostics_" + component.Language, "Checking " + component.RelativeRoot);
    componentDiagnosis outcome = diagnoseComponent(ctx, state, job, workspace, componentTargets, component, checks);
    addComponentCheckers(scope, workspace, component, outcome.checkers);
    for (diagnostic& d : outcome.findings) {
      if (ranCleanly(outcome.checkers, d.Source)) checked.insert(d.Fingerprint);
      collected.push_back(std::move(d));
    }
    if (outcome.failure) infrastructureErrors.push_back(component.Language + ": " + outcome.failure.text());
    ++done;
    if (job) job->setProgress(done, componentCount, fmt::format("Checked {} of {} components", done, componentCount));
  }
  // A run cancelled inside its last checker must not be taken for a clean
  // one: its findings are incomplete and would resolve open ones.
  if (base::Error err = ctx->err()) return {std::nullopt, err};

  std::vector<diagnostic> merged = dedupeAndSortDiagnostics(std::move(collected));

  bool superseded = false;
  for (const auto& [path, hash] : hashesAtStart) {
    if (hash.empty() || fileHash(path) != hash) superseded = true;
  }

  diagnosticRunResult result;
  result.WorkspaceID = workspace.ID;
  result.WorkspaceGeneration = workspace.Generation;
  // A checker that failed records and resolves nothing; the others do, so
  // the counts describe them.
  if (!superseded && anyCheckerClean(scope)) {
    base::Result<std::shared_ptr<developerStore>> store = state.currentStore();
    if (!store.ok()) return {std::nullopt, store.error()};
    std::vector<diagnostic> kept;
    base::Result<diagnosticReplacement> replaced =
        replaceDiagnostics(**store, workspace.ID, checkedFindings(merged, checked, kept), scope);
    if (!replaced.ok()) return {std::nullopt, replaced.error()};
    result.NewCount = replaced->NewCount;
    result.ResolvedCount = replaced->ResolvedCount;
  }
  result.Summary = summarizeDiagnostics(merged);
  const bool nothingFound = merged.empty();
  result.Diagnostics = std::move(merged);
  result.DurationMS =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  result.Targets = relativeTargets(workspace, *resolved);
  result.Checks = checks;

  base::Result<base::Json> map = pluginbus::toGeneric(result);
  if (!map.ok()) return {std::nullopt, map.error()};
  if (superseded) {
    (*map)["status"] = "superseded";
    (*map)["superseded"] = true;
  }
  base::Error err;
  if (!infrastructureErrors.empty()) {
    (*map)["infrastructure_errors"] = infrastructureErrors;
    if (nothingFound) {
      err = base::errorf("diagnostic backends failed: {}", fmt::join(infrastructureErrors, "; "));
    }
  }
  return {std::move(*map), err};
}

}  // namespace devtools
