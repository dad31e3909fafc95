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
namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at p, or 0 when p starts none.
std::size_t validSequenceLength(const unsigned char* p, std::size_t available) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return available >= 2 && isContinuation(p[1]) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (available < 3) return 0;
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;   // shorter forms are overlong
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;  // ED A0..BF are surrogates
    return p[1] >= low && p[1] <= high && isContinuation(p[2]) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (available < 4) return 0;
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;  // beyond U+10FFFF
    return p[1] >= low && p[1] <= high && isContinuation(p[2]) && isContinuation(p[3]) ? 4 : 0;
  }
  return 0;
}

// Every byte that starts no valid sequence becomes U+FFFD, so one stray byte
// in a script name or command does not make the whole file unreadable.
std::string toValidUTF8(std::string text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t length = validSequenceLength(p + i, n - i);
    if (length == 0) break;
    i += length;
  }
  if (i == n) return text;
  std::string out(text, 0, i);
  out.reserve(n + 16);
  while (i < n) {
    const std::size_t length = validSequenceLength(p + i, n - i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

}  // namespace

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
  base::Result<base::Json> doc = base::parseJson(toValidUTF8(std::move(*content)));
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
