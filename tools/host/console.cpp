// Console output: documents through the canonical JSON writer, lines and the
// progress display on standard error.
#include "host/console.h"

#include <unistd.h>

#include <cerrno>

namespace host {

Console::Console(bool jsonl, int outFd, int errFd)
    : jsonl_(jsonl), outFd_(outFd), errFd_(errFd), terminal_(::isatty(errFd) == 1) {}

void Console::writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report it
    }
    text.remove_prefix(static_cast<size_t>(put));
  }
}

void Console::clearProgressLocked() {
  if (!progressShown_) return;
  writeAll(errFd_, "\r\033[K");
  progressShown_ = false;
}

void Console::document(const base::Json& doc) {
  auto text = jsonl_ ? base::encodeJson(doc) : base::encodeJsonIndent(doc);
  std::lock_guard lock(mu_);
  if (!text.ok()) {
    clearProgressLocked();
    writeAll(errFd_, "vexlin-host: cannot encode output: " + text.error().text() + "\n");
    return;
  }
  // A terminal may show both streams: keep the progress line out of the way.
  bool redraw = progressShown_;
  clearProgressLocked();
  writeAll(outFd_, *text + "\n");
  if (redraw) {
    writeAll(errFd_, lastProgress_);
    progressShown_ = true;
  }
}

void Console::line(std::string_view text) {
  std::lock_guard lock(mu_);
  bool redraw = progressShown_;
  clearProgressLocked();
  writeAll(errFd_, "vexlin-host: " + std::string(text) + "\n");
  if (redraw) {
    writeAll(errFd_, lastProgress_);
    progressShown_ = true;
  }
}

void Console::progress(std::string_view text) {
  std::lock_guard lock(mu_);
  if (terminal_) {
    lastProgress_ = "vexlin-host: " + std::string(text);
    writeAll(errFd_, "\r\033[K" + lastProgress_);
    progressShown_ = true;
    return;
  }
  if (text == lastProgress_) return;
  lastProgress_ = std::string(text);
  writeAll(errFd_, "vexlin-host: " + lastProgress_ + "\n");
}

void Console::endProgress() {
  std::lock_guard lock(mu_);
  if (progressShown_) writeAll(errFd_, "\n");
  progressShown_ = false;
  lastProgress_.clear();
}

}  // namespace host
