// The process-wide table of running command groups and their records.
#include "devtools/core/running_command_groups.h"

#include <signal.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "base/log.h"

namespace devtools::runningCommandGroups {
namespace {

struct runningGroup {
  std::shared_ptr<const processGroupRecords> records;  // where its record is, if it has one
  std::optional<processGroupRecord> record;
};

struct table {
  std::mutex mu;
  std::shared_ptr<const processGroupRecords> records;  // under mu
  std::map<pid_t, runningGroup> running;                // under mu
  std::atomic<bool> failureLogged{false};
};

// Never destroyed: commands may still end while the process exits.
table& groups() {
  static table* const instance = new table();
  return *instance;
}

}  // namespace

void recordInto(std::shared_ptr<const processGroupRecords> records) {
  std::lock_guard lock(groups().mu);
  groups().records = std::move(records);
}

void started(pid_t group) {
  table& t = groups();
  std::shared_ptr<const processGroupRecords> records;
  {
    std::lock_guard lock(t.mu);
    records = t.records;
    t.running[group] = runningGroup{};
  }
  if (!records) return;
  std::optional<processGroupRecord> record = recordOfStartedGroup(group);
  if (!record) return;
  if (base::Error err = records->add(*record)) {
    // The command runs all the same; only a later clean-up would miss it.
    if (!t.failureLogged.exchange(true)) {
      base::processLogger().warn("devtools.command_record_failed",
                                 {{"component", "devtools.core"}, {"dir", records->dir()}, {"err", err.text()}});
    }
    return;
  }
  {
    std::lock_guard lock(t.mu);
    if (auto it = t.running.find(group); it != t.running.end()) {
      it->second = runningGroup{records, record};
      return;
    }
  }
  records->remove(*record);  // it has ended meanwhile
}

void ending(pid_t group) {
  table& t = groups();
  runningGroup ended;
  {
    std::lock_guard lock(t.mu);
    auto it = t.running.find(group);
    if (it == t.running.end()) return;
    ended = std::move(it->second);
    t.running.erase(it);
  }
  if (ended.records && ended.record) ended.records->remove(*ended.record);
}

void killAll() {
  table& t = groups();
  std::lock_guard lock(t.mu);
  for (const auto& [group, running] : t.running) {
    ::kill(-group, SIGKILL);
    ::kill(group, SIGKILL);  // the leader, should it have left its group
  }
}

}  // namespace devtools::runningCommandGroups
