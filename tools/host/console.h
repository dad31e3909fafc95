// What vexlin-host shows: JSON documents on standard output (indented, or
// one per line), and on standard error its own lines, each beginning
// "vexlin-host: ", plus a progress line that a terminal redraws in place.
// Every method may be called from any thread; whole documents and lines
// never interleave.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json.h"

namespace host {

class Console {
 public:
  // Writes documents to `outFd` and lines to `errFd`. The progress line is
  // redrawn in place only when `errFd` is a terminal.
  Console(bool jsonl, int outFd = 1, int errFd = 2);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // One JSON document on standard output (unless documents are hidden).
  void document(const base::Json& doc);
  // With the readable and SARIF forms, standard output holds those alone.
  void hideDocuments() { documentsHidden_ = true; }
  // Text as it is on standard output.
  void text(std::string_view text);
  // One line on standard error, after the "vexlin-host: " prefix.
  void line(std::string_view text);
  // The current progress: redrawn in place on a terminal; otherwise written
  // as a line when it differs from the previous one.
  void progress(std::string_view text);
  // Ends the progress display (the terminal line stays as it is).
  void endProgress();

  bool terminal() const { return terminal_; }
  // Whether standard output is a terminal.
  bool outputTerminal() const { return outputTerminal_; }

 private:
  void clearProgressLocked();
  void writeBesideProgressLocked(int fd, std::string_view text);
  void writeAll(int fd, std::string_view text);

  const bool jsonl_;
  const int outFd_;
  const int errFd_;
  const bool terminal_;
  const bool outputTerminal_;
  std::atomic<bool> documentsHidden_{false};
  std::mutex mu_;
  bool progressShown_ = false;  // a terminal progress line is on screen
  std::string lastProgress_;
};

}  // namespace host
