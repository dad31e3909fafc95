// The records of running process groups in the data directory, and ending
// what a killed process left behind.
#include "devtools/core/process_group_records.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "base/paths.h"
#include "base/scope_exit.h"
#include "devtools/core/process_identity.h"

namespace devtools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view recordsFolder = "running-commands";
constexpr std::string_view partialSuffix = ".tmp";

// This process as the owner of its records.
struct ownerIdentity {
  pid_t pid = 0;
  uint64_t start = 0;
};

const ownerIdentity& thisProcess() {
  static const ownerIdentity self = [] {
    ownerIdentity id{::getpid(), 0};
    if (auto stat = readProcessStat(id.pid)) id.start = stat->startTime;
    return id;
  }();
  return self;
}

bool stillRuns(pid_t pid, uint64_t start) {
  std::optional<processStat> stat = readProcessStat(pid);
  return stat && stat->startTime == start && stat->state != 'Z';
}

// The owner named by a record file "<pid>-<start>-<group>" (maybe with the
// partial suffix).
std::optional<ownerIdentity> ownerOfFile(std::string_view name) {
  if (name.ends_with(partialSuffix)) name.remove_suffix(partialSuffix.size());
  ownerIdentity owner;
  pid_t group = 0;
  char dash1 = 0;
  char dash2 = 0;
  std::istringstream in{std::string(name)};
  if (!(in >> owner.pid >> dash1 >> owner.start >> dash2 >> group) || dash1 != '-' || dash2 != '-' || !in.eof()) {
    return std::nullopt;
  }
  return owner;
}

std::optional<std::string> readFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  base::ScopeExit closeFd([fd] { ::close(fd); });
  std::string text;
  char buf[512];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0 && text.size() < 4096) {
      text.append(buf, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got == 0 ? std::optional<std::string>(text) : std::nullopt;
  }
}

// The recorded leader still runs (or is a zombie not yet reaped): SIGKILL to
// its group and to itself, should it have left the group. The pidfd is
// opened before the identity is read, so the leader's own signal reaches the
// very process that was checked or nobody.
bool endGroupOfLeader(const processGroupRecord& record) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, record.group, 0));
  if (pidfd < 0) return false;
  base::ScopeExit closePidfd([pidfd] { ::close(pidfd); });
  std::optional<processStat> leader = readProcessStat(record.group);
  if (!leader || leader->startTime != record.groupStart) return false;
  ::kill(-record.group, SIGKILL);
  ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  return true;
}

// Whether `process` can be a member of the recorded group whose leader is
// gone: a running process in the group, in the leader's session, started
// no earlier than the leader.
bool recordedMember(const processGroupRecord& record, const processStat& process) {
  return process.group == record.group && process.state != 'Z' && process.session == record.session &&
         process.startTime >= record.groupStart;
}

// Ends the recorded group when it is still the recorded one. `everyone` is
// the process list, read once and only when some leader is gone.
bool endRecordedGroup(const processGroupRecord& record, std::optional<std::vector<processStat>>& everyone) {
  if (std::optional<processStat> leader = readProcessStat(record.group)) {
    // Another start time: the number was given to a new process, which
    // happens only after the recorded group has no member left.
    if (leader->startTime != record.groupStart) return false;
    return endGroupOfLeader(record);
  }
  if (!everyone) everyone = listProcesses();
  const bool running = std::any_of(everyone->begin(), everyone->end(),
                                   [&](const processStat& process) { return recordedMember(record, process); });
  if (!running) return false;
  // A group id stays taken while the group has members, so these are the
  // recorded group's (its leader died by its parent-death signal).
  return ::kill(-record.group, SIGKILL) == 0;
}

}  // namespace

std::string formatProcessGroupRecord(const processGroupRecord& record) {
  return fmt::format("owner {} {}\ngroup {} {}\nsession {}\nboot {}\n", record.owner, record.ownerStart, record.group,
                     record.groupStart, record.session, record.bootID);
}

std::optional<processGroupRecord> parseProcessGroupRecord(std::string_view text) {
  processGroupRecord record;
  std::string owner, group, session, boot;
  std::istringstream in{std::string(text)};
  if (!(in >> owner >> record.owner >> record.ownerStart >> group >> record.group >> record.groupStart >> session >>
        record.session >> boot >> record.bootID)) {
    return std::nullopt;
  }
  std::string more;
  if (owner != "owner" || group != "group" || session != "session" || boot != "boot" || (in >> more)) {
    return std::nullopt;
  }
  // Session 0 is real: a process whose session leader lies outside its PID
  // namespace, or that descends from init without ever joining a session
  // (a service started with no terminal), reads session 0.
  if (record.owner <= 0 || record.group <= 0 || record.session < 0) return std::nullopt;
  return record;
}

std::optional<processGroupRecord> recordOfStartedGroup(pid_t group) {
  // Without this process's own start time or the boot a record could
  // not be told from one of a later process.
  if (thisProcess().start == 0 || currentBootID().empty()) return std::nullopt;
  std::optional<processStat> leader = readProcessStat(group);
  if (!leader) return std::nullopt;
  processGroupRecord record;
  record.owner = thisProcess().pid;
  record.ownerStart = thisProcess().start;
  record.group = group;
  record.groupStart = leader->startTime;
  record.session = leader->session;
  record.bootID = currentBootID();
  return record;
}

processGroupRecords::processGroupRecords(const std::string& dataDir)
    : dir_(base::joinPath(dataDir, recordsFolder)) {}

std::string processGroupRecords::fileOf(const processGroupRecord& record) const {
  return base::joinPath(dir_, fmt::format("{}-{}-{}", record.owner, record.ownerStart, record.group));
}

base::Error processGroupRecords::add(const processGroupRecord& record) const {
  auto failure = [](int err) { return base::errorf("record running command: {}", std::strerror(err)); };
  if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) return failure(errno);
  const std::string path = fileOf(record);
  const std::string partial = path + std::string(partialSuffix);
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failure(errno);
  const std::string text = formatProcessGroupRecord(record);
  const ssize_t put = ::write(fd, text.data(), text.size());
  const int writeErr = put < 0 ? errno : ENOSPC;
  const bool closed = ::close(fd) == 0;
  if (put != static_cast<ssize_t>(text.size()) || !closed || ::rename(partial.c_str(), path.c_str()) != 0) {
    const int err = put != static_cast<ssize_t>(text.size()) ? writeErr : errno;
    ::unlink(partial.c_str());
    return failure(err);
  }
  return {};
}

void processGroupRecords::remove(const processGroupRecord& record) const { ::unlink(fileOf(record).c_str()); }

int processGroupRecords::endLeftovers() const {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
  std::optional<std::vector<processStat>> everyone;
  int ended = 0;
  for (const fs::path& file : files) {
    std::optional<ownerIdentity> owner = ownerOfFile(file.filename().string());
    std::optional<processGroupRecord> record;
    if (std::optional<std::string> text = readFile(file)) record = parseProcessGroupRecord(*text);
    // Start times count from boot, so a record of another boot says
    // nothing about any process running now.
    const bool thisBoot = record && !record->bootID.empty() && record->bootID == currentBootID();
    if ((thisBoot || !record) && owner && stillRuns(owner->pid, owner->start)) continue;
    if (thisBoot && endRecordedGroup(*record, everyone)) ++ended;
    fs::remove(file, ec);
  }
  return ended;
}

}  // namespace devtools
