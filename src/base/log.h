// The process's structured logger. Records go to standard error only (standard
// output carries bus frames), one line each in the form of Go slog's text
// handler:
//   time=2026-12-15T03:45:10.123+01:00 level=DEBUG msg=conn.read_error component=pluginbus.conn err="pluginbus: connection closed"
// Values with spaces, quotes, '=' or control characters are quoted with
// backslash escapes. The minimum level comes from VEXLIN_LOG_LEVEL ("debug",
// "info", "warn", "error"; default info), read once. Logging never throws and
// is safe from any thread; each line reaches the sink whole, under one lock.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

enum class LogLevel { debug = -4, info = 0, warn = 4, error = 8 };

using LogAttr = std::pair<std::string_view, std::string>;
using LogAttrs = std::initializer_list<LogAttr>;

class Logger {
 public:
  Logger() = default;

  // A logger that adds this attribute to every record, before the record's
  // own attributes. Cheap: copies share the attributes added earlier.
  Logger with(std::string key, std::string value) const;

  void debug(std::string_view msg, LogAttrs attrs = {}) const { log(LogLevel::debug, msg, attrs); }
  void info(std::string_view msg, LogAttrs attrs = {}) const { log(LogLevel::info, msg, attrs); }
  void warn(std::string_view msg, LogAttrs attrs = {}) const { log(LogLevel::warn, msg, attrs); }
  void error(std::string_view msg, LogAttrs attrs = {}) const { log(LogLevel::error, msg, attrs); }
  void log(LogLevel level, std::string_view msg, LogAttrs attrs = {}) const;

 private:
  struct Attr {
    std::string key;
    std::string value;
    std::shared_ptr<const Attr> previous;  // added before this one
  };
  std::shared_ptr<const Attr> last_;
};

// The logger with no attributes that every component starts from.
const Logger& processLogger();

// Whether records of this level are written.
bool logEnabled(LogLevel level);
LogLevel logLevel();
// Overrides the level taken from the environment (for tests and tools).
void setLogLevel(LogLevel level);
// "debug", "info", "warn", "error" in any case; nothing for other texts.
std::optional<LogLevel> parseLogLevel(std::string_view text);

// Receives each complete line including its final line feed, under the
// logger's lock, so a sink must not log itself.
using LogSink = std::function<void(std::string_view line)>;
// Installs a sink and returns the one it replaces; an empty sink restores the
// default, which writes each line to file descriptor 2 with one write(2).
LogSink setLogSink(LogSink sink);

// Go's %q: the text in double quotes with backslash escapes (\n, \t, \",
// \\, \xNN for control characters and invalid UTF-8 bytes, \uNNNN for
// non-printing characters such as U+00A0 and U+2028).
std::string quote(std::string_view text);

}  // namespace base
