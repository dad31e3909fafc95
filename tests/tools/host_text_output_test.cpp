// vexlin-host --format text end to end with the sample plug-in: colour only
// when standard output is a terminal (a pseudo-terminal here) and NO_COLOR
// is unset or empty, and the text of results that hold no findings: a
// tool's output, a job's state, a followed job's end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/json.h"

extern char** environ;

namespace {

using base::Json;

struct textRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs vexlin-host with `options` in front of the sample plug-in, standard
// output on a pseudo-terminal or a pipe, and NO_COLOR as given (unset when
// absent); reads both outputs to their end and reaps it.
textRun runHostText(const std::vector<std::string>& options, bool onTerminal,
                    const std::optional<std::string>& noColor) {
  textRun run;
  int out[2] = {-1, -1};  // read end, write end
  if (onTerminal) {
    termios raw{};
    ::cfmakeraw(&raw);  // the bytes as written, without "\r\n" for "\n"
    if (::openpty(&out[0], &out[1], nullptr, &raw, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return run;
    }
    ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(out[1], F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }

  std::vector<std::string> argv = {VEXLIN_HOST_PATH};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"--", SAMPLE_PLUGIN_PATH});
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "NO_COLOR=", 9) != 0) env.emplace_back(*e);
  }
  if (noColor) env.push_back("NO_COLOR=" + *noColor);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ADD_FAILURE() << "spawn " << argv[0] << ": " << std::strerror(rc);
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }

  // A terminal's reading side says EIO, not end of file, once the last
  // writer has closed it.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// A finished diagnostics job as the echo tool hands it back: one error.
std::string diagnosticsCall() {
  const Json snapshot = {
      {"job_id", "j-colour"},
      {"kind", "diagnostics"},
      {"status", "succeeded"},
      {"result",
       {{"diagnostics",
         Json::array({{{"path", "main.go"},
                       {"source", "go-vet"},
                       {"severity", "error"},
                       {"message", "unreachable code"},
                       {"range", {{"start", {{"line", 6}, {"column", 2}}}}},
                       {"fingerprint", "f-1"}}})},
        {"summary", {{"errors", 1}, {"warnings", 0}}},
        {"new_count", 0},
        {"resolved_count", 0},
        {"duration_ms", 7}}}};
  return "echo=" + snapshot.dump();
}

TEST(HostTextOutput, ColourOnlyOnATerminalAndNeverWithNoColorSet) {
  struct Case {
    std::string name;
    bool onTerminal;
    std::optional<std::string> noColor;
    bool colour;
  };
  const std::vector<Case> cases = {
      {"a terminal", true, std::nullopt, true},
      {"a terminal with NO_COLOR empty", true, "", true},
      {"a terminal with NO_COLOR set", true, "1", false},
      {"a pipe", false, std::nullopt, false},
  };
  const std::string plain = "main.go:6:2: error: unreachable code [go-vet]";
  const std::string coloured = "main.go:6:2: \033[1;31merror\033[0m: unreachable code [go-vet]";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    textRun r = runHostText({"--format", "text", "--call", diagnosticsCall()}, c.onTerminal, c.noColor);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind((c.colour ? coloured : plain) + "\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find('\033') != std::string::npos, c.colour) << r.out;
    EXPECT_NE(r.out.find("1 error, 0 warnings"), std::string::npos) << r.out;
  }
}

// Results that hold no findings: the tool's own output, and a job's id,
// kind and state with a failed job's error, whether the call answered it or
// the host followed it to its end.
TEST(HostTextOutput, ResultsWithoutFindingsShowTheirOutputOrTheirJobsState) {
  const std::string job = "job [0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12} \\(sample\\) ";
  struct Case {
    std::string name;
    std::vector<std::string> options;
    int code;
    std::string out;  // a regular expression for the whole of standard output
  };
  const std::vector<Case> cases = {
      {"a tool's output", {"--call", R"(echo={"text": "hi"})"}, 0, "\\{\n  \"text\": \"hi\"\n\\}\n"},
      {"a job the call started", {"--call", R"(start_job={"steps": 2, "step_ms": 10})"}, 0, job + "running\n"},
      {"a followed job that succeeds",
       {"--follow", "--follow-interval", "1s", "--call", R"(start_job={"steps": 2, "step_ms": 10})"},
       0,
       job + "succeeded\n"},
      {"a followed job that fails",
       {"--follow", "--follow-interval", "1s", "--call", R"(start_job={"steps": 2, "step_ms": 10, "fail": true})"},
       1,
       job + "failed: sample job failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = {"--format", "text"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    textRun r = runHostText(options, false, std::nullopt);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Standard output holds the text alone, no JSON documents.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << r.out;
  }
}

}  // namespace
