// What the command runner needs of a background job: a log to stream a
// program's output into. The job manager's jobState implements it.
#pragma once

#include <string_view>

namespace devtools {

class jobLog {
 public:
  virtual ~jobLog() = default;
  // Appends raw text to the job's log (the log trims itself to its cap).
  virtual void appendLog(std::string_view text) = 0;
  // Appends one time-stamped line: "[hh:mm:ss] " + line + "\n".
  virtual void logLine(std::string_view line) = 0;
};

}  // namespace devtools
