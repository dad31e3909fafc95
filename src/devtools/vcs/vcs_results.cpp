// Shaping git runs and plans into the tools' result maps.
#include "devtools/vcs/vcs_results.h"

#include "devtools/core/argument_readers.h"
#include "devtools/vcs/git_output.h"

namespace devtools {
namespace {

void addRun(base::Json& result, const commandResult& run) {
  result["exit_code"] = static_cast<double>(run.ExitCode);
  result["stdout"] = run.Stdout;
  result["stderr"] = run.Stderr;
}

base::Json textArray(const std::vector<std::string>& items) {
  base::Json list = base::Json::array();
  for (const std::string& item : items) list.push_back(item);
  return list;
}

}  // namespace

base::Json inspectResult(const std::string& action, const commandResult& run) {
  base::Json result = base::Json::object({{"action", action}});
  addRun(result, run);
  if (action == "status") result["entries"] = recordList(parseGitStatus(run.Stdout));
  if (action == "log") result["commits"] = recordList(parseGitLog(run.Stdout));
  if (action == "conflicts") {
    std::vector<std::string> conflicted = nonEmptyLines(run.Stdout);
    for (std::string& path : conflicted) path = unquoteGitPath(path);
    result["paths"] = conflicted.empty() ? base::Json(nullptr) : textArray(conflicted);
  }
  return result;
}

base::Json actionPlan(const std::string& action, const std::string& git, const std::vector<std::string>& args) {
  return base::Json::object(
      {{"action", action}, {"command", compactCommand(git, args)}, {"args", textArray(args)}, {"dry_run", true}});
}

base::Json ranActionPlan(base::Json plan, const commandResult& run) {
  plan["dry_run"] = false;
  addRun(plan, run);
  return plan;
}

}  // namespace devtools
