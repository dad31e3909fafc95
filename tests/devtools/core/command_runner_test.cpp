// runCommand with real programs: capture, caps, exit codes, start failures,
// time-out and cancellation with the process group killed, environment,
// working directory and the job log; compactCommand and the JSON form.
//
// /bin/sh scripts appear here only as the program under test; the runner
// itself never uses a shell.
#include "devtools/core/command_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/json.h"

namespace devtools {
namespace {

using namespace std::chrono_literals;

// A job log that keeps what it gets, time-stamps lines like the job manager
// does, and can react to output (for cancellation tests).
class fakeJob : public jobLog {
 public:
  // The callback runs after the lock is released, on a copy of the log. Called under the lock, a
  // callback that used log() or lines() would lock the same non-recursive mutex again and hang.
  void appendLog(std::string_view text) override {
    std::string all;
    {
      std::lock_guard lock(mu_);
      log_ += text;
      // Only appended output is counted, not the lines from logLine, so for standard output the
      // figure equals the bytes the program wrote.
      appended_ += text.size();
      if (onAppend) all = log_;
    }
    if (onAppend) onAppend(all);
  }
  void logLine(std::string_view line) override {
    std::lock_guard lock(mu_);
    // The stamp is a fixed text, which lets tests compare the log exactly. lines_ keeps the same
    // line without it.
    log_ += "[12:34:56] ";
    log_ += line;
    log_ += "\n";
    lines_.emplace_back(line);
  }
  // The getters return copies made under the lock. A reference would let the caller read while a
  // thread of the runner is still appending.
  std::string log() const {
    std::lock_guard lock(mu_);
    return log_;
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  size_t appendedBytes() const {
    std::lock_guard lock(mu_);
    return appended_;
  }
  // Called (outside the lock) with the whole log after each append; set
  // before the run starts.
  std::function<void(const std::string&)> onAppend;

 private:
  mutable std::mutex mu_;
  std::string log_;
  std::vector<std::string> lines_;
  size_t appended_ = 0;
};

// The defaults mean no job log, the default output cap (0), no extra environment and no directory
// change. The 60 seconds only bound a run that hangs; tests of the time-out pass a shorter value.
base::WithError<commandResult> run(const std::string& program, const std::vector<std::string>& args,
                                   jobLog* job = nullptr, int64_t cap = 0,
                                   std::chrono::nanoseconds timeout = std::chrono::seconds(60),
                                   const std::map<std::string, std::string>* env = nullptr,
                                   const std::string& dir = "") {
  // The order differs from this helper's own parameters: runCommand takes the directory and
  // environment before the time-out and cap. The background context is never cancelled, so the
  // cancellation tests call runCommand themselves.
  return runCommand(base::background(), job, program, args, dir, env, timeout, cap);
}

base::WithError<commandResult> sh(const std::string& script, jobLog* job = nullptr, int64_t cap = 0) {
  return run("sh", {"-c", script}, job, cap);
}

// Whether `pid` is gone or only a zombie waiting for its new parent.
bool processDead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // The kernel removes the directory of a process once it has been reaped, so a file that cannot
  // be opened is taken as dead.
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The second field is the program name in parentheses, and a name may itself hold blanks or a
  // ")". Searching for the last ")" finds the real end: in "42 (a) b) S 1" the state is the S, two
  // characters after that one.
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
}

// Waits (bounded) until `pid` is dead; killing is asynchronous to us.
bool waitDead(pid_t pid) {
  // 500 rounds of 10 ms give about five seconds, after which the caller sees false instead of
  // waiting forever.
  for (int i = 0; i < 500; i++) {
    if (processDead(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(CompactCommandTest, Table) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string want;
  };
  // A blank, tab or line feed makes an argument quoted, and escapes are applied only inside
  // quotes: back\slash stays as it is, while "a b\c" gets a doubled backslash. An empty argument
  // adds nothing between its separators, hence the two blanks in "echo  x". The text is for
  // reading and cannot be split back into arguments reliably.
  const std::vector<Case> cases = {
      {"git", {"commit", "-m", "fix it"}, R"(git commit -m "fix it")"},
      {"go", {}, "go"},
      {"go", {"test", "./..."}, "go test ./..."},
      {"echo", {"tab\there"}, R"(echo "tab\there")"},
      {"echo", {"line\nfeed"}, R"(echo "line\nfeed")"},
      {"echo", {R"(say "hi")"}, R"(echo "say \"hi\"")"},
      {"echo", {R"(a b\c)"}, R"(echo "a b\\c")"},
      // Other characters alone never cause quoting.
      {"echo", {R"(back\slash)", "$HOME", "it's", "a|b", "\r", "é"}, "echo back\\slash $HOME it's a|b \r é"},
      {"echo", {"é ü", "ctl\x01 x"}, R"(echo "é ü" "ctl\x01 x")"},
      {"echo", {"", "x"}, "echo  x"},
      {"/usr/bin/my tool", {"x"}, R"("/usr/bin/my tool" x)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compactCommand(c.program, c.args), c.want);
  }
}

TEST(CommandResultJsonTest, KeyOrderAndOmissions) {
  struct Case {
    commandResult result;
    std::string want;
  };
  commandResult full;
  full.Path = "go";
  full.Args = {"vet", "./..."};
  full.Dir = "/src/a&b";
  full.ExitCode = 1;
  full.Stdout = "out";
  full.Stderr = "<err>";
  full.DurationMS = 1234;
  full.Metadata = base::Json::object({{"output_truncated", true}, {"max_output_bytes", 4194304.0}});
  commandResult bare;
  bare.Path = "true";
  // Metadata that is present but empty is a different state from no metadata at all, and both must
  // leave the key out.
  commandResult emptyMetadata = bare;
  emptyMetadata.Metadata = base::Json::object();
  // Keys follow a fixed order, but those inside metadata are sorted, so max_output_bytes comes
  // first although it was added second. Empty dir, stdout, stderr and metadata are left out. The
  // exit code and duration are written even when zero, and an empty argument list is written as
  // null.
  const std::vector<Case> cases = {
      {full,
       R"({"path":"go","args":["vet","./..."],"dir":"/src/a\u0026b","exit_code":1,"stdout":"out",)"
       R"("stderr":"\u003cerr\u003e","duration_ms":1234,"metadata":{"max_output_bytes":4194304,"output_truncated":true}})"},
      {bare, R"({"path":"true","args":null,"exit_code":0,"duration_ms":0})"},
      {emptyMetadata, R"({"path":"true","args":null,"exit_code":0,"duration_ms":0})"},
  };
  for (const auto& c : cases) {
    std::string out;
    base::JsonWriter w(out);
    writeJson(w, c.result);
    EXPECT_FALSE(w.error());
    EXPECT_EQ(out, c.want);
  }
}

TEST(RunCommandTest, BlankProgramStartsNothing) {
  // Names made of white space count as blank too. The result stays empty here, whereas a program
  // that fails to start still gets its Path and Args back.
  for (const std::string program : {"", "   ", "\t\n"}) {
    fakeJob job;
    auto [result, err] = run(program, {"x"}, &job);
    EXPECT_EQ(err.text(), "command path is required");
    EXPECT_TRUE(result.Path.empty());
    EXPECT_TRUE(result.Args.empty());
    EXPECT_EQ(result.ExitCode, 0);
    // The check comes before the run line is logged, so the job shows no trace of the call.
    EXPECT_TRUE(job.log().empty());
  }
}

TEST(RunCommandTest, CapturesBothStreamsSeparately) {
  // The doubled backslash leaves \n for the shell's printf to turn into a line feed. Standard
  // output is written before and after standard error, and both parts must join up in Stdout.
  auto [result, err] = run("sh", {"-c", "printf 'to out\\n'; printf 'to err' >&2; printf 'more out'"}, nullptr, 0,
                           60s, nullptr, "/tmp");
  EXPECT_FALSE(err) << err.text();
  EXPECT_EQ(result.Path, "sh");
  EXPECT_EQ(result.Args, (std::vector<std::string>{"-c", "printf 'to out\\n'; printf 'to err' >&2; printf 'more out'"}));
  EXPECT_EQ(result.Dir, "/tmp");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Stdout, "to out\nmore out");
  EXPECT_EQ(result.Stderr, "to err");
  // Metadata is set only when output was cut, so its absence means that both streams are complete.
  EXPECT_FALSE(result.Metadata);
  EXPECT_GE(result.DurationMS, 0);
}

TEST(RunCommandTest, ArgumentsReachTheProgramUnchanged) {
  // After -c and the script, the first argument ("sh") becomes $0 and the rest become "$@", so it
  // does not show up in the output. The remaining values are ones a shell would expand, split or
  // drop if the runner passed them through one; the empty one must come back as <>.
  const std::vector<std::string> args = {"-c", R"(for a in "$@"; do printf '<%s>' "$a"; done)", "sh", "two words",
                                         "$HOME", "*", "", "semi;colon", "quote\"d"};
  auto [result, err] = run("sh", args);
  EXPECT_FALSE(err) << err.text();
  EXPECT_EQ(result.Stdout, "<two words><$HOME><*><><semi;colon><quote\"d>");
}

TEST(RunCommandTest, WorkingDirectoryStandardInputAndProcessGroup) {
  // The path is resolved first, because pwd may print the directory with symbolic links resolved
  // and the texts would then differ.
  const std::string dir = std::filesystem::canonical(std::filesystem::temp_directory_path()).string();
  auto pwd = run("pwd", {}, nullptr, 0, 60s, nullptr, dir);
  EXPECT_FALSE(pwd.error) << pwd.error.text();
  EXPECT_EQ(pwd.value.Stdout, dir + "\n");
  // Path keeps the name as the caller gave it, not the file found by the lookup.
  EXPECT_EQ(pwd.value.Path, "pwd");

  // Standard input is the null device: cat ends at once with nothing.
  auto cat = run("cat", {});
  EXPECT_FALSE(cat.error) << cat.error.text();
  EXPECT_EQ(cat.value.Stdout, "");

  // The program leads a process group of its own: field 5 (pgrp) of its
  // stat line equals field 1 (pid).
  auto stat = run("cat", {"/proc/self/stat"});
  ASSERT_FALSE(stat.error) << stat.error.text();
  const std::string& line = stat.value.Stdout;
  const size_t close = line.rfind(')');
  ASSERT_NE(close, std::string::npos);
  // Skipping ") " leaves the state, the parent's pid and the group in that order. The pid is the
  // text before the first blank of the whole line.
  std::istringstream fields(line.substr(close + 2));
  std::string state;
  long ppid = 0;
  long pgrp = 0;
  fields >> state >> ppid >> pgrp;
  EXPECT_EQ(std::to_string(pgrp), line.substr(0, line.find(' ')));
  // The group must also differ from that of the test process, since the runner ends runs by
  // killing the group.
  EXPECT_NE(pgrp, static_cast<long>(::getpgrp()));
}

TEST(RunCommandTest, FiveMiBWithDefaultCapKeepsTheNewestFourMiB) {
  // 655360 numbered lines of 8 bytes each.
  const std::string script = "awk 'BEGIN { for (i = 0; i < 655360; i++) printf \"%07d\\n\", i }'";
  fakeJob job;
  auto [result, err] = sh(script, &job, 0);
  EXPECT_FALSE(err) << err.text();
  std::string want = "[earlier output truncated]\n";
  want.reserve(4194304 + 32);
  // Seven digits, a line feed and the closing zero byte need 9 of these 16 bytes.
  char line[16];
  // 4194304 / 8 = 524288 lines fit the cap, so the first one kept is number 655360 - 524288 =
  // 131072. The cap is a multiple of the line length, so no line is cut in the middle.
  for (int i = 655360 - 4194304 / 8; i < 655360; i++) {
    std::snprintf(line, sizeof line, "%07d\n", i);
    want += line;
  }
  EXPECT_EQ(result.Stdout.size(), want.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 4 MiB each.
  EXPECT_TRUE(result.Stdout == want);
  EXPECT_EQ(result.Stderr, "");
  ASSERT_TRUE(result.Metadata);
  EXPECT_EQ(*result.Metadata, base::Json::object({{"output_truncated", true}, {"max_output_bytes", 4194304.0}}));
  // The job log saw every byte.
  EXPECT_EQ(job.appendedBytes(), 5242880u);
}

TEST(RunCommandTest, SmallCapOnStandardErrorSetsMetadata) {
  // The cap holds for each stream by itself: 13 bytes on standard error lose their first three,
  // while "out" stays whole. The metadata has one flag for both streams and does not tell which
  // was cut.
  auto [result, err] = sh("printf 'out'; printf '0123456789abc' >&2", nullptr, 10);
  EXPECT_FALSE(err) << err.text();
  EXPECT_EQ(result.Stdout, "out");
  EXPECT_EQ(result.Stderr, "[earlier output truncated]\n3456789abc");
  ASSERT_TRUE(result.Metadata);
  EXPECT_EQ(*result.Metadata, base::Json::object({{"output_truncated", true}, {"max_output_bytes", 10.0}}));
}

TEST(RunCommandTest, FailuresAndTheirDetail) {
  struct Case {
    std::string name;
    std::string script;
    int exitCode;
    std::string wantError;
  };
  const std::string longLine(9000, 'x');
  // The detail is the trimmed standard error, else the trimmed standard output, else the exit
  // status. Trimming comes before the cut: the closing line feed of the 9000 x would otherwise use
  // up one of the 8000 bytes. It is needed again afterwards: 200 y, 8000 blanks and a z make 8201
  // bytes, whose last 8000 are 7999 blanks and the z. Death by a signal gives exit code -1.
  const std::vector<Case> cases = {
      {"exit 3, standard output only", "printf '  line one\\nlast line\\n\\n'; exit 3", 3,
       "command failed with exit code 3: line one\nlast line"},
      {"standard error wins over standard output", "echo out; echo '  err  ' >&2; exit 1", 1,
       "command failed with exit code 1: err"},
      {"blank standard error falls back to standard output", "echo out; echo '  ' >&2; exit 2", 2,
       "command failed with exit code 2: out"},
      {"no output: the exit status", "exit 7", 7, "command failed with exit code 7: exit status 7"},
      {"killed by a signal", "kill -9 $$", -1, "command failed with exit code -1: signal: killed"},
      {"long output: its last 8000 bytes", "printf 'head'; printf '%9000s\\n' | tr ' ' x; exit 4", 4,
       "command failed with exit code 4: " + std::string(8000, 'x')},
      {"cut that starts with blanks is trimmed", "printf 'y%.0s' $(seq 1 200); printf '%8000s'; printf 'z'; exit 5",
       5, "command failed with exit code 5: z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [result, err] = sh(c.script);
    EXPECT_EQ(result.ExitCode, c.exitCode);
    EXPECT_EQ(err.text(), c.wantError);
  }
}

TEST(RunCommandTest, StartFailuresHaveExitCodeZero) {
  // A file that is not executable, and one that is but holds no program.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("devtools-runner-" + std::to_string(::getpid()));
  // The process id in the directory name keeps test processes that run at the same time out of
  // each other's files.
  std::filesystem::create_directories(dir);
  const std::string plain = (dir / "plain").string();
  const std::string garbage = (dir / "garbage").string();
  // Each stream is a temporary that closes at the end of its statement. Linux refuses to execute a
  // file that is still open for writing, and that would replace the expected error with another.
  std::ofstream(plain) << "text\n";
  std::ofstream(garbage) << "\x01\x02\x03 not a program\n";
  std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // With the execute bit set, the permission check passes and the kernel rejects the content
  // instead. A shell might then try the file as a script; the runner must report the error.
  std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
  struct Case {
    std::string program;
    std::string dir;
    std::string wantError;
  };
  // A bare name is searched on the path and fails with an "exec:" message, while a name with a
  // slash is started directly and fails as "fork/exec". In the last row the program exists but the
  // directory does not, and the message names the directory. The code is 0 in each row, so callers
  // must look at the error to tell a failed start from success.
  const std::vector<Case> cases = {
      {"devtools-no-such-program-4711", "",
       R"(command failed with exit code 0: exec: "devtools-no-such-program-4711": executable file not found in $PATH)"},
      {"/nonexistent/devtools-prog", "",
       "command failed with exit code 0: fork/exec /nonexistent/devtools-prog: no such file or directory"},
      {plain, "", "command failed with exit code 0: fork/exec " + plain + ": permission denied"},
      {garbage, "", "command failed with exit code 0: fork/exec " + garbage + ": exec format error"},
      {"true", "/nonexistent-devtools-dir",
       "command failed with exit code 0: chdir /nonexistent-devtools-dir: no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    fakeJob job;
    auto [result, err] = run(c.program, {"a b"}, &job, 0, 60s, nullptr, c.dir);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(err.text(), c.wantError);
    EXPECT_EQ(result.Path, c.program);
    EXPECT_EQ(result.Args, std::vector<std::string>{"a b"});
    EXPECT_EQ(result.Stdout, "");
    // The run line is logged before starting.
    EXPECT_EQ(job.lines(), std::vector<std::string>{"run " + c.program + " \"a b\""});
  }
  std::filesystem::remove_all(dir);
}

TEST(RunCommandTest, ExtraEnvironmentOverridesInheritedValues) {
  // The child inherits the environment of the test process, so both variables must be set before
  // the run. They are removed at the end because later tests share the same process.
  ASSERT_EQ(::setenv("DEVTOOLS_RUNNER_TEST", "inherited", 1), 0);
  ASSERT_EQ(::setenv("DEVTOOLS_RUNNER_KEPT", "kept", 1), 0);
  const std::map<std::string, std::string> extra = {{"DEVTOOLS_RUNNER_TEST", "override"},
                                                    {"DEVTOOLS_RUNNER_NEW", "a=b c"}};
  auto [result, err] = run("env", {}, nullptr, 0, 60s, &extra);
  ASSERT_FALSE(err) << err.text();
  std::vector<std::string> mine;
  std::istringstream lines(result.Stdout);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("DEVTOOLS_RUNNER_", 0) == 0) mine.push_back(line);
  }
  // The order in which env prints its variables is not fixed, so the lines are sorted first. The
  // exact list also shows that the override replaces the inherited value: a second
  // DEVTOOLS_RUNNER_TEST entry would make it too long.
  std::sort(mine.begin(), mine.end());
  EXPECT_EQ(mine, (std::vector<std::string>{"DEVTOOLS_RUNNER_KEPT=kept", "DEVTOOLS_RUNNER_NEW=a=b c",
                                            "DEVTOOLS_RUNNER_TEST=override"}));
  ::unsetenv("DEVTOOLS_RUNNER_TEST");
  ::unsetenv("DEVTOOLS_RUNNER_KEPT");
}

TEST(RunCommandTest, ProgramIsLookedUpOnOurOwnPath) {
  // An extra PATH reaches the child but not the lookup of the program.
  const std::map<std::string, std::string> extra = {{"PATH", "/nonexistent-devtools-bin"}};
  // If the lookup used the extra PATH, sh would not be found and the run would fail to start. The
  // script itself needs no lookup where printf is built into the shell.
  auto [result, err] = run("sh", {"-c", "printf '%s' \"$PATH\""}, nullptr, 0, 60s, &extra);
  EXPECT_FALSE(err) << err.text();
  EXPECT_EQ(result.Stdout, "/nonexistent-devtools-bin");
}

TEST(RunCommandTest, JobLogGetsTheRunLineThenPrefixedStandardError) {
  fakeJob job;
  auto [result, err] = sh("echo out1; echo err1 >&2; echo err2 >&2; echo out2", &job);
  EXPECT_FALSE(err) << err.text();
  const std::string log = job.log();
  // The script has blanks, so compactCommand puts it in quotes. The stamp comes from fakeJob.
  const std::string first = "[12:34:56] run sh -c \"echo out1; echo err1 >&2; echo err2 >&2; echo out2\"\n";
  // A shorter log has to stop the test here, since taking the substring past its end would throw.
  ASSERT_EQ(log.substr(0, first.size()), first);
  // Streams interleave in arrival order; each line stays whole here since
  // every echo is one write.
  std::vector<std::string> rest;
  std::istringstream lines(log.substr(first.size()));
  for (std::string line; std::getline(lines, line);) rest.push_back(line);
  std::vector<std::string> stderrLines;
  std::vector<std::string> stdoutLines;
  // Each line goes to one of the two lists by its prefix. Order is checked within a stream only,
  // because output from two pipes can arrive in either order.
  for (const auto& line : rest) (line.rfind("[stderr] ", 0) == 0 ? stderrLines : stdoutLines).push_back(line);
  EXPECT_EQ(stderrLines, (std::vector<std::string>{"[stderr] err1", "[stderr] err2"}));
  EXPECT_EQ(stdoutLines, (std::vector<std::string>{"out1", "out2"}));
  EXPECT_EQ(result.Stderr, "err1\nerr2\n");
  EXPECT_EQ(result.Stdout, "out1\nout2\n");
}

TEST(RunCommandTest, TimeOutKillsTheWholeGroup) {
  fakeJob job;
  // The first sleep runs in the background and inherits the group and the output pipe, and echo
  // prints its pid. The second keeps the shell busy beyond the time-out. Killing only the shell
  // would leave the first one running.
  const std::vector<std::string> args = {"-c", "sleep 30 & echo $!; sleep 30"};
  auto [result, err] = run("sh", args, &job, 0, 2s);
  EXPECT_EQ(err.text(), "command timed out after 2s: sh -c \"sleep 30 & echo $!; sleep 30\"");
  EXPECT_EQ(result.ExitCode, -1);
  // Output that arrived before the kill is kept, and here it is just the pid. A value above 1 is
  // required because kill treats 0 and negative numbers as groups.
  const pid_t grandchild = static_cast<pid_t>(std::stol(result.Stdout));
  ASSERT_GT(grandchild, 1);
  EXPECT_TRUE(waitDead(grandchild));
  // If the check above failed, this ends the leftover process so that it does not outlast the
  // test.
  if (!processDead(grandchild)) ::kill(grandchild, SIGKILL);
}

// A detected task that leaves a process behind in its group (a daemon it
// forgot, a server started with "&") does not outlive its run: the group
// ends when the program does, whether or not the leftover holds the output.
TEST(RunCommandTest, LeftoversInTheGroupEndWithTheProgram) {
  // The first script sends the leftover's output elsewhere, so the pipe closes with the shell. In
  // the second the leftover holds the pipe, and a runner that read to the end before killing the
  // group would wait the full 30 seconds.
  for (const char* script : {"sleep 30 > /dev/null 2>&1 & echo $!", "sleep 30 & echo $!"}) {
    auto [result, err] = run("sh", {"-c", script}, nullptr, 0, 60s);
    // Killing the leftover must not change the outcome: the shell itself ended normally, so the
    // run counts as a success.
    EXPECT_FALSE(err) << script << ": " << err.text();
    EXPECT_EQ(result.ExitCode, 0) << script;
    const pid_t leftover = static_cast<pid_t>(std::stol(result.Stdout));
    ASSERT_GT(leftover, 1);
    EXPECT_TRUE(waitDead(leftover)) << script;
    if (!processDead(leftover)) ::kill(leftover, SIGKILL);
  }
}

// A NUL byte would cut an argument, variable or directory short; nothing
// starts instead.
TEST(RunCommandTest, NulBytesStartNothing) {
  // The length of 3 is needed, because otherwise the string would end at the zero byte and hold
  // just "a".
  const std::string nul("a\0b", 3);
  const std::map<std::string, std::string> env = {{"X", nul}};
  struct {
    std::vector<std::string> args;
    const std::map<std::string, std::string>* env;
  } cases[] = {{{"-c", nul}, nullptr}, {{"-c", "true"}, &env}};
  // The first case puts the zero byte into an argument, the second into the value of a variable
  // while the arguments are fine.
  for (const auto& c : cases) {
    auto [result, err] = runCommand(base::background(), nullptr, "sh", c.args, "", c.env, 60s, 0);
    // The text between start and end is the directory where sh was found, which differs between
    // machines, so only the two ends are compared.
    EXPECT_TRUE(err.text().starts_with("command failed with exit code 0: fork/exec ")) << err.text();
    EXPECT_TRUE(err.text().ends_with("/sh: invalid argument")) << err.text();
    EXPECT_EQ(result.Stdout, "");
  }
}

TEST(RunCommandTest, CallerCancellationKillsTheProgram) {
  auto [ctx, cancel] = base::withCancel(base::background());
  fakeJob job;
  // The lambda gets its own copy of the cancel function, and the call comes from whichever thread
  // delivers output, while runCommand is still waiting.
  job.onAppend = [cancel = cancel](const std::string& log) {
    // The search includes the line feed on purpose: the log also holds the run line, where
    // "started" is followed by a semicolon. The whole log is searched, so the word is found even
    // if it arrives in pieces.
    if (log.find("started\n") != std::string::npos) cancel();
  };
  auto [result, err] =
      runCommand(ctx, &job, "sh", {"-c", "echo started; sleep 30; echo never"}, "", nullptr, 60s, 0);
  EXPECT_EQ(err.text(), "context canceled");
  EXPECT_TRUE(err.is(base::ErrorKind::canceled));
  // A run that was started and then killed has the code -1, while one cancelled before its start
  // keeps 0. What it printed before the kill is still returned.
  EXPECT_EQ(result.ExitCode, -1);
  EXPECT_EQ(result.Stdout, "started\n");
}

TEST(RunCommandTest, AlreadyCancelledContextStartsNothing) {
  auto [ctx, cancel] = base::withCancel(base::background());
  cancel();
  // touch would create this file, so its absence afterwards proves that the program never ran. A
  // file left by an earlier run is removed first, as it would make the check fail.
  const std::string marker = std::filesystem::temp_directory_path() / ("devtools-runner-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  fakeJob job;
  auto [result, err] = runCommand(ctx, &job, "touch", {marker}, "", nullptr, 60s, 0);
  EXPECT_EQ(err.text(), "context canceled");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Path, "touch");
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The run line is logged even though nothing starts, unlike for a blank program name.
  EXPECT_EQ(job.lines(), std::vector<std::string>{"run touch " + marker});
}

// A process that left the group keeps the pipe open after the kill; the
// runner stops reading after a short grace instead of hanging.
TEST(RunCommandTest, ProcessThatEscapedTheGroupCannotHoldTheRun) {
  auto [ctx, cancel] = base::withCancel(base::background());
  fakeJob job;
  // The escaped process prints its own pid once it has left the group.
  job.onAppend = [cancel = cancel](const std::string&) { cancel(); };
  // The leader waits until the other process has left its group, so that
  // the group's end cannot reach it.
  const std::string escapedMarker =
      std::filesystem::temp_directory_path() / ("devtools-escaped-" + std::to_string(::getpid()));
  // An old file would end the leader's wait at once, perhaps before the other process has left the
  // group, and the kill would then reach it.
  std::filesystem::remove(escapedMarker);
  // setsid moves the inner shell into a new session and group before it prints its pid. It then
  // creates the file the leader is waiting for. exec turns that shell into sleep without changing
  // the pid, so the printed number stays valid. The sleep still holds the output pipe.
  const std::string script = "setsid sh -c 'echo $$; touch \"$1\"; exec sleep 30' sh \"$1\" & "
                             "while [ ! -e \"$1\" ]; do sleep 0.01; done";
  auto [result, err] = runCommand(ctx, &job, "sh", {"-c", script, "sh", escapedMarker}, "", nullptr, 60s, 0);
  std::filesystem::remove(escapedMarker);
  EXPECT_EQ(err.text(), "context canceled");
  // std::stol throws on an empty text, so the test has to stop here if no pid arrived.
  ASSERT_FALSE(result.Stdout.empty());
  const pid_t escaped = static_cast<pid_t>(std::stol(result.Stdout));
  ASSERT_GT(escaped, 1);
  // The process must still be alive after runCommand has returned. That shows the run ended
  // although the pipe was still held open, and not because the kill reached this process too.
  EXPECT_FALSE(processDead(escaped));
  ::kill(escaped, SIGKILL);
}

TEST(RunCommandTest, ConcurrentRunsStayApart) {
  std::vector<std::thread> threads;
  // The vector has its full size before the first thread starts, so its elements do not move, and
  // each thread writes to its own one without a lock.
  std::vector<std::string> outputs(8);
  for (size_t i = 0; i < outputs.size(); i++) {
    // The index is captured by value, because the loop changes it while the threads are already
    // running.
    threads.emplace_back([&outputs, i] {
      auto r = run("sh", {"-c", "i=0; while [ $i -lt 200 ]; do echo \"$1-$i\"; i=$((i+1)); done", "sh",
                          std::to_string(i)});
      outputs[i] = r.value.Stdout;
    });
  }
  // The outputs are read only after the joins, which make the threads' writes visible here.
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < outputs.size(); i++) {
    std::string want;
    // Each line starts with the index of its run, so a line that strayed from another run, a
    // missing one or a wrong order breaks the comparison.
    for (int k = 0; k < 200; k++) want += std::to_string(i) + "-" + std::to_string(k) + "\n";
    EXPECT_EQ(outputs[i], want);
  }
}

}  // namespace
}  // namespace devtools
