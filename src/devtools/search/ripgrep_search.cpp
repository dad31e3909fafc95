// Running rg for a search: its argument list and one bounded run through the
// command runner, whose output is then read as JSON events.
#include "devtools/search/ripgrep_search.h"

#include <sys/stat.h>

#include <chrono>

#include "base/paths.h"
#include "devtools/core/command_runner.h"
#include "devtools/search/search_patterns.h"

namespace devtools {
namespace {

constexpr std::chrono::seconds ripgrepTimeout{120};

// The targets rg can be given: regular files and directories. rg blocks on
// the first read of a FIFO or a device named on its command line (while it
// walks a directory it skips them itself), and a missing target only fails
// its run. The targets are resolved already, so a link left among them is
// one that resolved to nothing: it is left out unread, like the rest.
std::vector<std::string> searchableTargets(const std::vector<std::string>& targets) {
  std::vector<std::string> kept;
  for (const std::string& target : targets) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) kept.push_back(target);
  }
  return kept;
}

}  // namespace

base::Result<std::vector<std::string>> ripgrepArguments(const workspaceState& workspace,
                                                        const codeSearchQuery& search) {
  std::vector<std::string> args = {"--json", "--line-number", "--column", "--hidden", "--max-filesize", "2M"};
  for (const char* excluded : {"!.git/**", "!node_modules/**", "!vendor/**", "!dist/**", "!build/**", "!target/**"}) {
    args.insert(args.end(), {"--glob", excluded});
  }
  std::string pattern = search.query;
  if (search.mode == "literal") {
    args.emplace_back("--fixed-strings");
  } else if (search.mode == "symbol") {
    pattern = symbolPattern(search.query);
  }
  if (const std::string extension = languageExtension(search.language); !extension.empty()) {
    args.insert(args.end(), {"--glob", "*." + extension});
  }
  args.insert(args.end(), {"--", pattern});
  for (const std::string& target : search.targets) {
    base::Result<std::string> relative = base::relPath(workspace.Root, target);
    if (!relative.ok()) return relative.error();
    args.push_back(*relative);
  }
  return args;
}

base::Result<std::vector<codeSearchMatch>> searchWithRipgrep(const base::ContextPtr& ctx, const std::string& rgPath,
                                                             const workspaceState& workspace,
                                                             const codeSearchQuery& search) {
  codeSearchQuery searchable = search;
  searchable.targets = searchableTargets(search.targets);
  // Without a target rg would search the whole root: the built-in scan
  // answers instead, as it does for such targets (it finds nothing there,
  // and refuses a pattern it cannot read).
  if (searchable.targets.empty()) return base::Error::make("no regular file or directory to search");
  base::Result<std::vector<std::string>> args = ripgrepArguments(workspace, searchable);
  if (!args.ok()) return args.error();
  base::WithError<commandResult> run =
      runCommand(ctx, nullptr, rgPath, *args, workspace.Root, nullptr, ripgrepTimeout, 0);
  // Exit code 1 is ripgrep's "no match"; a run that ended otherwise (a bad
  // pattern is exit code 2) leaves the search to the built-in scan.
  if (run.error && run.value.ExitCode != 1) return run.error;
  return readRipgrepMatches(run.value.Stdout, search.limit);
}

}  // namespace devtools
