// Console output: documents through the canonical JSON writer, lines and the
// progress display on standard error.
#include "host/console.h"

#include <unistd.h>

#include <cerrno>

namespace host {

Console::Console(bool jsonl, int outFd, int errFd)
    : jsonl_(jsonl),
      outFd_(outFd),
      errFd_(errFd),
      terminal_(::isatty(errFd) == 1),
      outputTerminal_(::isatty(outFd) == 1) {}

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

// A terminal may show both streams: the progress line steps out of the way
// and comes back after the text.
void Console::writeBesideProgressLocked(int fd, std::string_view text) {
  bool redraw = progressShown_;
  clearProgressLocked();
  writeAll(fd, text);
  if (redraw) {
    writeAll(errFd_, lastProgress_);
    progressShown_ = true;
  }
}

void Console::document(const base::Json& doc) {
  if (documentsHidden_) return;
  auto text = jsonl_ ? base::encodeJson(doc) : base::encodeJsonIndent(doc);
  std::lock_guard lock(mu_);
  if (!text.ok()) {
    clearProgressLocked();
    writeAll(errFd_, "vexlin-host: cannot encode output: " + text.error().text() + "\n");
    return;
  }
  writeBesideProgressLocked(outFd_, *text + "\n");
}

void Console::text(std::string_view text) {
  std::lock_guard lock(mu_);
  writeBesideProgressLocked(outFd_, text);
}

void Console::line(std::string_view text) {
  std::lock_guard lock(mu_);
  writeBesideProgressLocked(errFd_, "vexlin-host: " + std::string(text) + "\n");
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
