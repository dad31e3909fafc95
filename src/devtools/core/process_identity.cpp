// Reading /proc/<pid>/stat and the boot id.
#include "devtools/core/process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <string_view>

#include "base/paths.h"

namespace devtools {
namespace {

// A small /proc file whole; absent when it cannot be opened.
std::optional<std::string> readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[1024];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) {
      text.append(buf, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fd);
  return text;
}

template <typename Number>
bool parseField(std::string_view field, Number& out) {
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
  return ec == std::errc() && end == field.data() + field.size();
}

}  // namespace

std::optional<processStat> readProcessStat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::optional<std::string> text = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // "pid (comm) state ppid pgrp session ... starttime ...": the command
  // name may hold spaces and parentheses, so the fields start after the
  // last ')'. Field 3 (state) is the first after it, field 22 (starttime)
  // the twentieth.
  const size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(*text).substr(close + 1);
  while (fields.size() < 20) {
    const size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const size_t end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  processStat stat;
  stat.pid = pid;
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  stat.state = fields[0][0];
  if (!parseField(fields[1], stat.parent) || !parseField(fields[2], stat.group) ||
      !parseField(fields[3], stat.session) || !parseField(fields[19], stat.startTime)) {
    return std::nullopt;
  }
  return stat;
}

std::vector<processStat> listProcesses() {
  std::vector<processStat> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    if (!parseField(name, pid)) continue;
    // Gone between the listing and the read: not running any more.
    if (auto stat = readProcessStat(pid)) out.push_back(*stat);
  }
  return out;
}

const std::string& currentBootID() {
  static const std::string id = base::trimSpace(readSmallFile("/proc/sys/kernel/random/boot_id").value_or(""));
  return id;
}

}  // namespace devtools
