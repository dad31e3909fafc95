// What tells one process from a later one that reuses its number: the
// fields of /proc/<pid>/stat that the records of running commands compare,
// and the id of the current boot (start times count clock ticks from boot).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devtools {

struct processStat {
  pid_t pid = 0;
  char state = '?';  // 'Z': a zombie, which runs nothing any more
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  uint64_t startTime = 0;  // clock ticks after boot; fixed at fork, kept across exec
};

// Absent when no such process exists (or /proc cannot say).
std::optional<processStat> readProcessStat(pid_t pid);

// Every process /proc lists at this moment.
std::vector<processStat> listProcesses();

// The kernel's id of this boot; empty when unreadable.
const std::string& currentBootID();

}  // namespace devtools
