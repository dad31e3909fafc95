// Records, in the data directory, of the process groups this process has
// running: one small file per group, written when a command starts and
// removed when it ends. Unlike the process they survive SIGKILL, so the next
// load can end the groups a killed process left behind (its direct children
// die with it by their parent-death signal; what they started lives on in
// their groups).
//
// A record names its owner (pid and start time), the group (the leader's pid
// and start time, and its session) and the boot. Nothing is ever sent to a
// process that merely reuses a recorded number:
// - a record counts only when its boot is this boot and its owner no longer
//   runs (records of a live owner, this process or another one sharing the
//   directory, are left alone);
// - a leader that still runs must have the recorded start time; a process
//   holding the leader's pid with another start time means the group ended
//   long ago, since a group id is not given to a new process while the
//   group has members;
// - without its leader, the group is ended only when it still has running
//   members in the recorded session that started no earlier than the leader.
//
// Threads: operations may be called from any thread; each works on its own
// files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace devtools {

struct processGroupRecord {
  pid_t owner = 0;  // the process that started the group
  uint64_t ownerStart = 0;
  pid_t group = 0;  // the group id: its leader's pid
  uint64_t groupStart = 0;
  pid_t session = 0;
  std::string bootID;
};

// The record's text ("owner <pid> <start>", "group <pid> <start>",
// "session <sid>", "boot <id>", one a line) and back; absent when the text
// is not a whole record.
std::string formatProcessGroupRecord(const processGroupRecord& record);
std::optional<processGroupRecord> parseProcessGroupRecord(std::string_view text);

// The record of `group`, a group this process has just started; absent
// when /proc no longer knows its leader.
std::optional<processGroupRecord> recordOfStartedGroup(pid_t group);

class processGroupRecords {
 public:
  // Records in `dataDir`/running-commands; the folder is made with the first
  // record, the data directory itself never.
  explicit processGroupRecords(const std::string& dataDir);

  const std::string& dir() const { return dir_; }

  // Writes the record of a started group (a temporary file renamed into
  // place, so a reader never sees half a record). Fails with
  // "record running command: <reason>".
  base::Error add(const processGroupRecord& record) const;
  // Removes the record of a group that has ended.
  void remove(const processGroupRecord& record) const;

  // Ends the groups that owners no longer running left behind: SIGKILL to
  // every recorded group that is still the recorded one, then the record
  // goes. Records of running owners stay. Returns how many groups were
  // killed.
  int endLeftovers() const;

 private:
  std::string fileOf(const processGroupRecord& record) const;

  std::string dir_;
};

}  // namespace devtools
