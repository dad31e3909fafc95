// The result maps of the version control tools.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "devtools/core/command_runner.h"

namespace devtools {

// {"action", "exit_code", "stdout", "stderr"} and, by action, "entries"
// (status), "commits" (log) or "paths" (conflicts) parsed from standard
// output; an empty list is null. Built whatever git's exit code.
base::Json inspectResult(const std::string& action, const commandResult& run);

// {"action", "command", "args", "dry_run": true}: what a write action would
// run, "command" being the compact line of git's path and the arguments.
base::Json actionPlan(const std::string& action, const std::string& git, const std::vector<std::string>& args);

// The plan after its run: "dry_run" false, with "exit_code", "stdout" and
// "stderr".
base::Json ranActionPlan(base::Json plan, const commandResult& run);

}  // namespace devtools
