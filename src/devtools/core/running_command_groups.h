// The process groups of the commands this process has running. Kept for the
// whole process, as process groups and the signals that end a process are:
// each load points it at the records of its data directory, and the way out
// of the process ends whatever still runs.
//
// The command runner calls `started` once a command's group exists and
// `ending` before it reaps the leader; until then the zombie leader keeps
// the group id taken, so `killAll` never reaches a group that merely reuses
// a number.
//
// Threads: every function may be called from any thread.
#pragma once

#include <sys/types.h>

#include <memory>

#include "devtools/core/process_group_records.h"

namespace devtools::runningCommandGroups {

// Records the groups started from now on under `records`; null keeps them
// in memory only. Groups already running keep the records they have.
void recordInto(std::shared_ptr<const processGroupRecords> records);

void started(pid_t group);
void ending(pid_t group);

// SIGKILL to every group still running.
void killAll();

}  // namespace devtools::runningCommandGroups
