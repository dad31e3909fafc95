// Plain-file tests and reads of project files for detection and task
// discovery.
#include "devtools/workspace/project_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/json.h"

namespace devtools {

bool fileExists(std::string_view path) {
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directoryExists(std::string_view path) {
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> readProjectFile(std::string_view path) {
  // Non-blocking so that opening a FIFO without a writer returns at once.
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  if (st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      content.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return content;
}

bool packageUsesTypeScript(std::string_view path) {
  const std::optional<std::string> content = readProjectFile(path);
  return content && content->find("\"typescript\"") != std::string::npos;
}

std::optional<std::map<std::string, std::string>> readPackageScripts(std::string_view path) {
  std::optional<std::string> content = readProjectFile(path);
  if (!content) return std::nullopt;
  // Stray bytes that are not UTF-8 read as U+FFFD, so one in a script name
  // or command does not make the whole file unreadable.
  base::Result<base::Json> doc = base::parseJson(*content);
  if (!doc.ok()) return std::nullopt;
  std::map<std::string, std::string> scripts;
  if (doc->is_null()) return scripts;
  if (!doc->is_object()) return std::nullopt;
  auto found = doc->find("scripts");
  if (found == doc->end() || found->is_null()) return scripts;
  if (!found->is_object()) return std::nullopt;
  for (const auto& [name, command] : found->items()) {
    if (command.is_null()) {
      scripts[name];  // a null command decodes to the empty text, as for any text field
    } else if (command.is_string()) {
      scripts[name] = command.get<std::string>();
    } else {
      return std::nullopt;
    }
  }
  return scripts;
}

}  // namespace devtools
