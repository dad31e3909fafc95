// The structured logger: record layout, value quoting, level filtering,
// attribute inheritance, sink replacement and whole-line writes.
#include "base/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

// Collects lines through a test sink at a chosen level and restores the
// previous sink and level afterwards.
class LogTest : public ::testing::Test {
 protected:
  // The level is lowered to debug so that tests see records of each level unless they raise it.
  // The sink captures this, so it must not outlive the fixture. It appends to lines_ without a
  // lock and relies on the logger calling it for one record at a time.
  void SetUp() override {
    savedLevel_ = logLevel();
    setLogLevel(LogLevel::debug);
    previous_ = setLogSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  // Puts the old sink back before the fixture is destroyed; a record logged later would otherwise
  // write into a dead lines_.
  void TearDown() override {
    setLogSink(previous_);
    setLogLevel(savedLevel_);
  }

  // The line without its "time=..." field and final line feed.
  static std::string body(const std::string& line) {
    // The time value contains no space, so the first one ends that field. If there is none, npos +
    // 1 wraps to 0 and the whole text is returned.
    const size_t space = line.find(' ');
    std::string rest = line.substr(space + 1);
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    return rest;
  }

  std::vector<std::string> lines_;
  LogSink previous_;
  LogLevel savedLevel_ = LogLevel::info;
};

TEST_F(LogTest, RecordLayout) {
  processLogger()
      .with("component", "pluginbus.conn")
      .with("conn", "sdk-x")
      .debug("conn.read_error", {{"err", "pluginbus: connection closed"}});
  ASSERT_EQ(lines_.size(), 1u);
  const std::string& line = lines_[0];
  // The dot does not match a line feed here, so the pattern also proves that the record has
  // exactly one, at its end.
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) .*\n)")))
      << line;
  EXPECT_EQ(body(line),
            "level=DEBUG msg=conn.read_error component=pluginbus.conn conn=sdk-x err=\"pluginbus: connection closed\"");
}

TEST_F(LogTest, TimeUsesTheLocalOffset) {
  std::optional<std::string> savedTz;
  // Copied into a string because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  if (const char* tz = std::getenv("TZ")) savedTz = tz;
  // In this notation the offset is what must be added to local time to reach UTC, so -5:30 names a
  // zone ahead of it and is logged as +05:30. An offset of zero is written as Z.
  for (const char* tz : {"UTC0", "<+0530>-5:30"}) {
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; setting the variable alone need not affect later
    // conversions.
    tzset();
    processLogger().info("tick");
  }
  // The environment is restored before the first assertion, since a failing ASSERT returns at once
  // and would leave the changed zone to later tests.
  if (savedTz) {
    setenv("TZ", savedTz->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines_[0], std::regex(R"(time=\S+\.\d{3}Z level=INFO msg=tick\n)"))) << lines_[0];
  EXPECT_TRUE(std::regex_match(lines_[1], std::regex(R"(time=\S+\.\d{3}\+05:30 level=INFO msg=tick\n)")))
      << lines_[1];
}

TEST_F(LogTest, ValuesAreQuotedWhenNeeded) {
  struct Case {
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"line\nnext", R"("line\nnext")"},
      {"tab\t", R"("tab\t")"},
      {std::string("\x01", 1), R"("\x01")"},
      {"\x7f", R"("\x7f")"},
      {"back\\slash", "back\\slash"},
      {"/path/to:file.go", "/path/to:file.go"},
      {"\xc3\xbc" "mlaut", "\xc3\xbc" "mlaut"},
      {"nb\xc2\xa0sp", R"("nb\u00a0sp")"},
      {"x\xe2\x80\xa8", R"("x\u2028")"},
      {"bad\xff", R"("bad\xff")"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) processLogger().info("m", {{"k", c.value}});
  // Must hold before the loop below indexes lines_ by case number.
  ASSERT_EQ(lines_.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(body(lines_[i]), "level=INFO msg=m k=" + cases[i].written) << cases[i].value;
  }
}

TEST_F(LogTest, MessagesAndKeysAreQuotedToo) {
  processLogger().warn("two words", {{"odd key", "v"}});
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(body(lines_[0]), "level=WARN msg=\"two words\" \"odd key\"=v");
}

TEST_F(LogTest, LevelFiltering) {
  struct Case {
    LogLevel minimum;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {LogLevel::debug, {"DEBUG", "INFO", "WARN", "ERROR"}},
      {LogLevel::info, {"INFO", "WARN", "ERROR"}},
      {LogLevel::warn, {"WARN", "ERROR"}},
      {LogLevel::error, {"ERROR"}},
  };
  for (const auto& c : cases) {
    lines_.clear();
    setLogLevel(c.minimum);
    const Logger& log = processLogger();
    log.debug("m");
    log.info("m");
    log.warn("m");
    log.error("m");
    std::vector<std::string> levels;
    for (const auto& line : lines_) {
      // 6 is the length of "level=", so start is at the first letter of the name and the next
      // space ends it.
      const size_t start = line.find("level=") + 6;
      levels.push_back(line.substr(start, line.find(' ', start) - start));
    }
    EXPECT_EQ(levels, c.written);
  }
}

TEST(LogLevelNames, ParseLogLevel) {
  EXPECT_EQ(parseLogLevel("debug"), LogLevel::debug);
  EXPECT_EQ(parseLogLevel("INFO"), LogLevel::info);
  EXPECT_EQ(parseLogLevel("Warn"), LogLevel::warn);
  EXPECT_EQ(parseLogLevel("error"), LogLevel::error);
  // The whole text must be one of the four names in any letter case; longer spellings and
  // surrounding spaces are not accepted.
  EXPECT_EQ(parseLogLevel("warning"), std::nullopt);
  EXPECT_EQ(parseLogLevel(""), std::nullopt);
  EXPECT_EQ(parseLogLevel(" info"), std::nullopt);
}

TEST_F(LogTest, WithAddsAttributesInOrderWithoutChangingTheOriginal) {
  const Logger base = processLogger().with("component", "pluginsdk");
  const Logger child = base.with("plugin", "developer-tools");
  child.info("pluginsdk.connected", {{"addr", "/run/x.sock"}});
  // Logged after the child was made and used, so a with that changed its source would show the
  // plugin attribute here.
  base.info("pluginsdk.connected");
  processLogger().info("plain");
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(body(lines_[0]),
            "level=INFO msg=pluginsdk.connected component=pluginsdk plugin=developer-tools addr=/run/x.sock");
  EXPECT_EQ(body(lines_[1]), "level=INFO msg=pluginsdk.connected component=pluginsdk");
  EXPECT_EQ(body(lines_[2]), "level=INFO msg=plain");
}

TEST_F(LogTest, SetLogSinkReturnsTheSinkItReplaces) {
  std::vector<std::string> other;
  LogSink mine = setLogSink([&](std::string_view line) { other.emplace_back(line); });
  processLogger().info("to other");
  // Putting the fixture's sink back returns the second one, which stays usable as a plain
  // callable.
  LogSink back = setLogSink(mine);
  processLogger().info("to mine");
  // Calling the sink directly skips formatting, so the text arrives unchanged, with its own line
  // feed and no time field.
  back("direct\n");
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(body(other[0]), "level=INFO msg=\"to other\"");
  EXPECT_EQ(other[1], "direct\n");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(body(lines_[0]), "level=INFO msg=\"to mine\"");
}

TEST_F(LogTest, DefaultSinkWritesWholeLinesToStandardError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int savedStderr = dup(2);
  ASSERT_GE(savedStderr, 0);
  // Descriptor 2 now leads into the pipe. The original was duplicated first, since this call
  // closes it.
  ASSERT_EQ(dup2(fds[1], 2), 2);
  // A null sink selects the default one, which writes to standard error. The fixture's sink is put
  // back right after the single record.
  setLogSink(nullptr);
  processLogger().error("boom", {{"err", "bad thing"}});
  setLogSink([this](std::string_view line) { lines_.emplace_back(line); });
  dup2(savedStderr, 2);
  close(savedStderr);
  // Descriptor 2 was pointed away from the pipe just above, and this closes the remaining write
  // end. With one still open, the read loop would never see the end and would block.
  close(fds[1]);
  std::string written;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) written.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_EQ(body(written), "level=ERROR msg=boom err=\"bad thing\"");
  EXPECT_EQ(written.back(), '\n');
  // The record went to the default sink alone; the fixture's sink was not installed at that
  // moment.
  EXPECT_TRUE(lines_.empty());
}

TEST_F(LogTest, ConcurrentRecordsStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const Logger log = processLogger().with("thread", std::to_string(t));
      for (int i = 0; i < 200; ++i) log.info("tick", {{"i", std::to_string(i)}});
    });
  }
  // Joining first makes it legal to read lines_ without a lock.
  for (auto& th : threads) th.join();
  ASSERT_EQ(lines_.size(), 800u);
  std::vector<int> next(4, 0);
  // Matches a complete record, so two records mixed within one line would fail here.
  const std::regex shape(R"(time=\S+ level=INFO msg=tick thread=(\d) i=(\d+)\n)");
  for (const auto& line : lines_) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    // Threads may interleave in any order, but each one's own records must arrive as 0, 1, 2 and
    // so on. next holds the number expected from each thread.
    EXPECT_EQ(std::stoi(m[2]), next[static_cast<size_t>(t)]++);
  }
}

TEST(Quote, GoStyleEscapes) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"\a\b\f\r\n\t\v", R"("\a\b\f\r\n\t\v")"},
      {"\\", R"("\\")"},
      {"\"", R"("\"")"},
      {"abc\xff" "def", R"("abc\xffdef")"},
      {"\xe2\x98\xba", "\"\xe2\x98\xba\""},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      {std::string("\x04\x00", 2), R"("\x04\x00")"},
      {"!\xc2\xa0!\xe2\x80\x80!\xe3\x80\x80!", R"("!\u00a0!\u2000!\u3000!")"},
      {"\x7f", R"("\x7f")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // an encoded surrogate is invalid UTF-8
      {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong form
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace base
