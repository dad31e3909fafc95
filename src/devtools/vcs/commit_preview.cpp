// Asking git what a commit would do: its dry run and the staged changes.
#include "devtools/vcs/commit_preview.h"

#include <utility>

#include "base/error.h"
#include "devtools/core/argument_readers.h"
#include "devtools/core/bounded_buffer.h"

namespace devtools {
namespace {

// Settings the dry run gets on its command line. Its status would run git
// inside a submodule whose work tree changed, which reads the submodule's
// own configuration (its filters), which the read overrides never see; the
// submodule's new commits still show. The summary of those commits, which
// the verdict does not need, would run git log there under the same
// configuration, with only the inherited overrides in its way.
const std::vector<std::string>& submoduleSettings() {
  static const std::vector<std::string> args = {"-c", "diff.ignoreSubmodules=dirty", "-c",
                                                "status.submoduleSummary=false"};
  return args;
}

base::Json runRecord(const std::vector<std::string>& args, const commandResult& run) {
  return base::Json::object({{"args", args},
                             {"exit_code", static_cast<double>(run.ExitCode)},
                             {"stdout", run.Stdout},
                             {"stderr", run.Stderr}});
}

}  // namespace

void writeJson(base::JsonWriter& w, const stagedChange& change) {
  w.beginObject();
  w.key("status"); w.string(change.Status);
  w.key("path"); w.string(change.Path);
  w.endObject();
}

std::vector<std::string> commitCheckArguments(const std::vector<std::string>& commitArgs) {
  std::vector<std::string> args = submoduleSettings();
  if (commitArgs.empty()) return args;
  args.push_back(commitArgs.front());
  args.push_back("--dry-run");
  args.insert(args.end(), commitArgs.begin() + 1, commitArgs.end());
  return args;
}

const std::vector<std::string>& stagedListing() {
  static const std::vector<std::string> args = {"diff", "--cached", "--name-status", "--no-renames", "-z"};
  return args;
}

std::vector<stagedChange> parseStagedListing(std::string_view output) {
  std::vector<std::string_view> fields;
  while (!output.empty()) {
    const size_t end = output.find('\0');
    fields.push_back(output.substr(0, end));
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  }
  std::vector<stagedChange> changes;
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    changes.push_back({std::string(fields[i]), std::string(fields[i + 1])});
  }
  return changes;
}

base::WithError<base::Json> previewCommit(const base::ContextPtr& ctx, const vcsCall& call, base::Json plan,
                                          const std::vector<std::string>& commitArgs) {
  base::Result<gitEnvironment> env = readEnvironment(ctx, call);
  if (!env.ok()) return {base::Json(), env.error()};
  const std::vector<std::string> checkArgs = commitCheckArguments(commitArgs);
  base::WithError<commandResult> check = runGit(ctx, call, checkArgs, *env);
  base::WithError<commandResult> staged = runGit(ctx, call, stagedListing(), *env);
  // A listing cut at its start would show a path for a status.
  if (staged.value.Metadata) {
    return {base::Json(), base::errorf("list staged changes: output over {} bytes", defaultMaxOutputBytes)};
  }
  // Where git cannot list them (no repository), the dry run says why.
  const std::vector<stagedChange> changes =
      staged.error ? std::vector<stagedChange>{} : parseStagedListing(staged.value.Stdout);
  plan["staged"] = recordList(changes);
  plan["check"] = runRecord(checkArgs, check.value);
  return {std::move(plan), std::move(check.error)};
}

}  // namespace devtools
