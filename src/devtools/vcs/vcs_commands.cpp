// Building the git argument lists of the read-only and the write actions.
#include "devtools/vcs/vcs_commands.h"

#include <string_view>

#include "base/error.h"
#include "base/log.h"

namespace devtools {
namespace {

base::Error unsupportedAction(const std::string& action) {
  return base::errorf("unsupported VCS action {}", base::quote(action));
}

std::vector<std::string> withPaths(std::vector<std::string> args, const std::vector<std::string>& paths) {
  args.push_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

// A branch name git could take for an option or for more than one argument.
bool validBranchTarget(std::string_view target) {
  return !target.empty() && target.front() != '-' && target.find_first_of(" \t\n") == std::string_view::npos;
}

}  // namespace

int64_t logLimit(int64_t requested) {
  return requested >= 1 && requested <= maxLogLimit ? requested : defaultLogLimit;
}

base::Result<std::vector<std::string>> inspectArguments(const inspectRequest& request) {
  const std::string& action = request.action;
  std::vector<std::string> args;
  bool takesRevision = true;
  // Reads run no program the repository names. Two things only arguments
  // turn off: text conversion and diff commands of drivers (diff, blame),
  // and git run inside a submodule with a modified work tree (status,
  // diff), which reads the submodule's own configuration; a submodule's
  // new commits still show.
  if (action == "status") {
    args = {"status", "--porcelain=v2", "--branch", "--ignore-submodules=dirty"};
    takesRevision = false;
  } else if (action == "diff") {
    args = {"diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty", "--unified=3"};
  } else if (action == "log") {
    args = {"log", "--date=iso-strict", "--pretty=format:%H%x09%an%x09%ae%x09%ad%x09%s", "-n",
            std::to_string(logLimit(request.limit))};
  } else if (action == "branches") {
    args = {"branch", "--all", "--verbose", "--no-abbrev"};
    takesRevision = false;
  } else if (action == "conflicts") {
    args = {"diff", "--name-only", "--diff-filter=U"};
    takesRevision = false;
  } else if (action == "blame") {
    if (request.paths.size() != 1) return base::Error::make("blame requires exactly one path");
    args = {"blame", "--no-textconv", "--line-porcelain"};
  } else {
    return unsupportedAction(action);
  }
  if (takesRevision && !request.revision.empty()) {
    // Checked before git runs: "-c …" or "--output=…" must never reach git
    // where it would read an option.
    if (request.revision.front() == '-') {
      return base::errorf("a valid revision is required: {} begins with \"-\"", base::quote(request.revision));
    }
    args.push_back(request.revision);
  }
  if (request.paths.empty()) return args;
  return withPaths(std::move(args), request.paths);
}

base::Result<std::vector<std::string>> actionArguments(const actionRequest& request) {
  const std::string& action = request.action;
  if (action == "stage" || action == "unstage") {
    if (request.paths.empty()) return base::errorf("{} requires at least one path", action);
    return withPaths(action == "stage" ? std::vector<std::string>{"add"}
                                       : std::vector<std::string>{"restore", "--staged"},
                     request.paths);
  }
  if (action == "commit") {
    if (request.message.empty()) return base::Error::make("commit message is required");
    // "-m" takes the next argument as the message whatever it looks like.
    return std::vector<std::string>{"commit", "-m", request.message};
  }
  if (action == "create_branch") {
    if (!validBranchTarget(request.target)) return base::Error::make("a valid branch target is required");
    return std::vector<std::string>{"switch", "-c", request.target};
  }
  return unsupportedAction(action);
}

}  // namespace devtools
