// Running rg for a search: its argument list and one bounded run through the
// command runner, whose output is then read as JSON events.
#include "devtools/search/ripgrep_search.h"

#include <chrono>

#include "base/paths.h"
#include "devtools/core/command_runner.h"
#include "devtools/search/search_patterns.h"

namespace devtools {
namespace {

constexpr std::chrono::seconds ripgrepTimeout{120};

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
  base::Result<std::vector<std::string>> args = ripgrepArguments(workspace, search);
  if (!args.ok()) return args.error();
  base::WithError<commandResult> run =
      runCommand(ctx, nullptr, rgPath, *args, workspace.Root, nullptr, ripgrepTimeout, 0);
  // Exit code 1 is ripgrep's "no match"; a run that ended otherwise (a bad
  // pattern is exit code 2) leaves the search to the built-in scan.
  if (run.error && run.value.ExitCode != 1) return run.error;
  return readRipgrepMatches(run.value.Stdout, search.limit);
}

}  // namespace devtools
