// Log record formatting (slog text-handler style), level filtering and the
// replaceable, lock-guarded sink.
#include "base/log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/time.h"

namespace base {
namespace {

// Decodes one UTF-8 sequence at the start of s (non-empty). Invalid input
// (bad lead or continuation bytes, overlong forms, surrogates, values past
// U+10FFFF) gives -1 and a length of 1, as Go's utf8.DecodeRuneInString.
char32_t decodeRune(std::string_view s, size_t& len, bool& valid) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  len = 1;
  valid = true;
  if (b0 < 0x80) return b0;
  // From here on failure is assumed: the early returns leave valid false and len at 1, and only a
  // fully checked sequence changes both at the end.
  valid = false;
  size_t need = 0;
  char32_t r = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    r = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    r = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    r = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text is invalid, and this check also keeps the loop
  // within bounds.
  if (s.size() < need + 1) return 0xFFFD;
  for (size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    // Each continuation byte adds six bits: C2 A0 starts as 2 and becomes 2 * 64 + 0x20 = 0xA0.
    r = (r << 6) | (b & 0x3F);
  }
  // The minimum catches overlong forms whose lead byte looks fine: E0 80 AF decodes to 0x2F, below
  // 0x800.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0xFFFD;
  len = need + 1;
  valid = true;
  return r;
}

bool isUnicodeSpace(char32_t r) {
  // Covers only spaces beyond ASCII; needsQuoting() deals with the ASCII ones before it decodes
  // anything.
  return r == 0x85 || r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 ||
         r == 0x202F || r == 0x205F || r == 0x3000;
}

// Non-ASCII characters that do not print: controls, format characters,
// non-ASCII spaces, private use and non-characters. Unassigned code points
// are not tracked and count as printable.
bool isNonPrinting(char32_t r) {
  return (r >= 0x80 && r <= 0xA0) || r == 0xAD || (r >= 0x600 && r <= 0x605) || r == 0x61C || r == 0x6DD ||
         r == 0x70F || r == 0x1680 || r == 0x180E || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
         (r >= 0x205F && r <= 0x206F) || r == 0x3000 || (r >= 0xE000 && r <= 0xF8FF) ||
         (r >= 0xFDD0 && r <= 0xFDEF) || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB) || (r & 0xFFFE) == 0xFFFE ||
         (r >= 0xE0000 && r <= 0xE007F) || r >= 0xF0000;
}

constexpr char hexDigits[] = "0123456789abcdef";

void appendHexEscape(std::string& out, char prefix, uint32_t value, int digits) {
  out.push_back('\\');
  out.push_back(prefix);
  // Starts at the highest digit and keeps leading zeros, so 0xA0 with four digits gives 00a0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hexDigits[(value >> shift) & 0xF]);
}

// slog's rule: quote empty text, spaces, '=', '"', control characters,
// invalid UTF-8 and anything that does not print.
bool needsQuoting(std::string_view s) {
  if (s.empty()) return true;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b <= ' ' || b == '=' || b == '"' || b == 0x7F) return true;
      ++i;
      continue;
    }
    size_t len = 0;
    bool valid = false;
    const char32_t r = decodeRune(s.substr(i), len, valid);
    // A correctly encoded U+FFFD also forces quotes, although quote() then copies it as it is.
    if (!valid || r == 0xFFFD || isUnicodeSpace(r) || isNonPrinting(r)) return true;
    i += len;
  }
  return false;
}

void appendValue(std::string& out, std::string_view s) {
  if (needsQuoting(s)) {
    out += quote(s);
  } else {
    out += s;
  }
}

void appendAttr(std::string& out, std::string_view key, std::string_view value) {
  out.push_back(' ');
  // Keys follow the same quoting rule as values, so a key with a space or '=' cannot blur where
  // the value begins.
  appendValue(out, key);
  out.push_back('=');
  appendValue(out, value);
}

// Local time to the millisecond, always three digits, as slog writes it.
std::string recordTime() {
  const Time now = Time::now();
  const int32_t millis = now.nanosecond() / 1'000'000;
  // A tenth of a millisecond keeps exactly four fraction digits; drop the last.
  std::string text = formatRFC3339Local(Time::fromUnix(now.unixSeconds(), millis * 1'000'000 + 100'000));
  // For 120 ms the text holds ".1201"; the fourth digit sits four places after the point, and
  // erasing it leaves ".120".
  const size_t point = text.find('.');
  if (point != std::string::npos) text.erase(point + 4, 1);
  return text;
}

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::info:
      return "INFO";
    case LogLevel::warn:
      return "WARN";
    case LogLevel::error:
      return "ERROR";
  }
  // Reached only by a number cast to LogLevel that matches no enumerator.
  return "INFO";
}

void writeToStderr(std::string_view line) {
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    // A write may take only part of the line, so the loop carries on from the first unwritten
    // byte. An interrupted call is repeated, while other errors drop the rest, as there is nowhere
    // left to report them.
    const ssize_t n = ::write(2, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::atomic<int>& levelSetting() {
  // Initialised once, on first use, even if several threads arrive together. Changing the
  // environment afterwards has no effect, and an unset or unrecognised value means info.
  static std::atomic<int> level = [] {
    const char* env = std::getenv("VEXLIN_LOG_LEVEL");
    const auto parsed = env == nullptr ? std::nullopt : parseLogLevel(env);
    return static_cast<int>(parsed.value_or(LogLevel::info));
  }();
  return level;
}

struct SinkState {
  std::mutex mu;
  LogSink sink;  // empty means standard error
};

SinkState& sinkState() {
  static SinkState* state = new SinkState();  // never destroyed: threads may log during exit
  return *state;
}

// Folds only the first argument, so the second must already be lower case.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    bool valid = false;
    const char32_t r = decodeRune(s.substr(i), len, valid);
    if (!valid) {
      // Escapes the raw byte and not r, which is U+FFFD for every invalid sequence. Stepping by
      // one byte lets decoding resume at the very next one.
      appendHexEscape(out, 'x', static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        // Control characters without a short escape of their own, such as 0x1B, which becomes
        // \x1b.
        if (r < ' ' || r == 0x7F) {
          appendHexEscape(out, 'x', r, 2);
        } else if (r < 0x80 || !isNonPrinting(r)) {
          out.append(s.substr(i, len));
        } else if (r < 0x10000) {
          appendHexEscape(out, 'u', r, 4);
        } else {
          // Code points past U+FFFF need eight digits: U+E0001 becomes \U000e0001.
          appendHexEscape(out, 'U', r, 8);
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::optional<LogLevel> parseLogLevel(std::string_view text) {
  if (equalsIgnoringCase(text, "debug")) return LogLevel::debug;
  if (equalsIgnoringCase(text, "info")) return LogLevel::info;
  if (equalsIgnoringCase(text, "warn")) return LogLevel::warn;
  if (equalsIgnoringCase(text, "error")) return LogLevel::error;
  return std::nullopt;
}

// Relaxed order is enough because the level is a lone number and no other data is published
// through it.
LogLevel logLevel() { return static_cast<LogLevel>(levelSetting().load(std::memory_order_relaxed)); }

void setLogLevel(LogLevel level) { levelSetting().store(static_cast<int>(level), std::memory_order_relaxed); }

// Compares the enumerators' numbers, so their order matters: at info (0), warn (4) passes and
// debug (-4) does not.
bool logEnabled(LogLevel level) { return static_cast<int>(level) >= static_cast<int>(logLevel()); }

LogSink setLogSink(LogSink sink) {
  SinkState& state = sinkState();
  std::lock_guard lock(state.mu);
  // Swapped under the lock that log() holds while it calls the sink. Once this returns, the old
  // sink is no longer running and will not be called by the logger again. A sink must not call
  // this function, since the mutex is not recursive.
  LogSink previous = std::exchange(state.sink, std::move(sink));
  // The default is stored as an empty sink, so the caller gets a real function instead and can
  // call it or hand it back later.
  if (!previous) previous = writeToStderr;
  return previous;
}

Logger Logger::with(std::string key, std::string value) const {
  Logger next;
  // Puts a new head on a linked list whose tail is shared with this logger, which itself stays
  // unchanged. The nodes are const, so loggers on different threads can share them without a lock.
  next.last_ = std::make_shared<const Attr>(Attr{std::move(key), std::move(value), last_});
  return next;
}

void Logger::log(LogLevel level, std::string_view msg, LogAttrs attrs) const {
  // Filtered first, so a suppressed record costs neither a clock reading nor any formatting.
  if (!logEnabled(level)) return;
  try {
    std::string line = "time=" + recordTime();
    line += " level=";
    line += levelName(level);
    line += " msg=";
    appendValue(line, msg);
    // The list runs from newest to oldest, so it is collected and then read backwards: with("a",
    // ...).with("b", ...) prints a before b. The raw pointers stay valid because last_ keeps the
    // chain alive.
    std::vector<const Attr*> inherited;
    for (const Attr* a = last_.get(); a != nullptr; a = a->previous.get()) inherited.push_back(a);
    for (auto it = inherited.rbegin(); it != inherited.rend(); ++it) appendAttr(line, (*it)->key, (*it)->value);
    for (const auto& [key, value] : attrs) appendAttr(line, key, value);
    line.push_back('\n');

    SinkState& state = sinkState();
    // Taken only after the line is complete, so threads format in parallel and wait for each other
    // just for delivery.
    std::lock_guard lock(state.mu);
    if (state.sink) {
      state.sink(line);
    } else {
      writeToStderr(line);
    }
  } catch (...) {
    // A record that cannot be built or delivered is dropped.
  }
}

const Logger& processLogger() {
  // Allocated and never freed, so code that runs during static destruction can still log.
  static const Logger* logger = new Logger();
  return *logger;
}

}  // namespace base
