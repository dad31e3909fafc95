// The developer tools process over its real standard input and output, with
// a host written here frame by frame, so that a request can carry what no
// encoder of ours writes: a lone surrogate escape (as JavaScript's
// JSON.stringify writes it) and raw bytes that are not UTF-8. Such a tool
// call is answered, and the process goes on serving.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "pluginbus/byte_stream.h"
#include "pluginbus/envelope.h"
#include "pluginbus/frame.h"

extern char** environ;

namespace {

// The application as a child with its standard input and output on pipes
// and its standard error in a file; frames are read and written in turn on
// this thread only.
class rawHost {
 public:
  rawHost(const std::string& program, const std::filesystem::path& errorLog) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    inFd_ = in[1];
    outFd_ = out[0];
    if (rc != 0) {
      ADD_FAILURE() << "spawn " << program << ": " << std::strerror(rc);
      pid_ = -1;
    }
    stream_.emplace(outFd_, inFd_, /*owned=*/false);
    reader_.emplace(*stream_);
    writer_.emplace(*stream_);
  }

  ~rawHost() {
    closeInput();
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      (void)wait();
    }
    if (outFd_ >= 0) ::close(outFd_);
  }

  rawHost(const rawHost&) = delete;
  rawHost& operator=(const rawHost&) = delete;

  // Sends one frame with this body as it is, then reads until the answer to
  // `id`, answering the application's own requests on the way (its hello,
  // its registrations). Nothing when the application's output ends first.
  std::optional<pluginbus::Envelope> request(std::string_view body, const std::string& id) {
    if (base::Error err = writer_->WriteBody(body)) {
      ADD_FAILURE() << "write: " << err.text();
      return std::nullopt;
    }
    return answerTo(id);
  }

  std::optional<pluginbus::Envelope> request(const std::string& id, const std::string& method, base::Json params) {
    pluginbus::Envelope env;
    env.JSONRPC = "2.0";
    env.ID = id;
    env.Kind = "REQUEST";
    env.Method = method;
    env.Params = std::move(params);
    auto body = pluginbus::encodeEnvelope(env);
    EXPECT_TRUE(body.ok());
    return body.ok() ? request(*body, id) : std::nullopt;
  }

  // Reads until the answer to `id`.
  std::optional<pluginbus::Envelope> answerTo(const std::string& id) {
    for (;;) {
      base::Result<pluginbus::Envelope> env = reader_->ReadEnvelope();
      if (!env.ok()) {
        ADD_FAILURE() << "read: " << env.error().text();
        return std::nullopt;
      }
      if (env->Kind == "REQUEST") {
        serve(*env);
      } else if (env->ID == id && (env->Kind == "RESPONSE" || env->Kind == "ERROR")) {
        return std::move(*env);
      }
    }
  }

  void closeInput() {
    if (inFd_ >= 0) ::close(inFd_);
    inFd_ = -1;
  }

  // The exit code, or 128 + the signal that ended the process.
  int wait() {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }

 private:
  // Grants the hello what it asks for; every other request succeeds empty.
  void serve(const pluginbus::Envelope& request) {
    base::Json result = base::Json::object();
    if (request.Method == "system.hello") {
      base::Json wanted = request.Params && request.Params->contains("caps_want") ? (*request.Params)["caps_want"]
                                                                                   : base::Json::array();
      result = base::Json::object({{"protocol_version", 1},
                                   {"server_version", "raw-host"},
                                   {"server_time", "2026-01-01T00:00:00Z"},
                                   {"caps_granted", wanted},
                                   {"heartbeat_interval", 0},
                                   {"max_frame_bytes", 16777216}});
    }
    if (base::Error err = writer_->WriteEnvelope(pluginbus::answerFor(request, std::move(result)))) {
      ADD_FAILURE() << "answer " << request.Method << ": " << err.text();
    }
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int inFd_ = -1;
  int outFd_ = -1;
  std::optional<pluginbus::FdStream> stream_;
  std::optional<pluginbus::FrameReader> reader_;
  std::optional<pluginbus::FrameWriter> writer_;
};

// A tool.execute request of run_utility, written by hand; `input` goes into
// the JSON text unchanged, between the quotes of a string.
std::string utilityCallBody(const std::string& id, const std::string& domain, const std::string& operation,
                            const std::string& input) {
  return R"({"jsonrpc":"2.0","id":")" + id + R"(","kind":"REQUEST","method":"tool.execute",)" +
         R"("params":{"name":"run_utility","args":{"domain":")" + domain + R"(","operation":")" + operation +
         R"(","input":")" + input + R"("}}})";
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(UndecodableStringsE2ETest, ToolCallsWithThemAreAnsweredAndServingGoesOn) {
  const auto dir = std::filesystem::temp_directory_path() / ("devtools-strings-e2e-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    rawHost host(DEVELOPER_TOOLS_PATH, dir / "stderr.txt");
    auto loaded = host.request(
        "load", "lifecycle.load",
        {{"config", {{"data_dir", (dir / "data").string()}, {"auto_install_dependencies", false}}}});
    ASSERT_TRUE(loaded.has_value()) << fileText(dir / "stderr.txt");
    ASSERT_EQ(loaded->Kind, "RESPONSE") << (loaded->Error ? loaded->Error->Message : "");

    struct Case {
      std::string name;
      std::string input;  // as written inside the JSON string
      std::string wantHex;
    };
    const std::vector<Case> cases = {
        // Each undecodable piece is read as U+FFFD, whose UTF-8 is ef bf bd.
        {"lone high surrogate", R"(a\ud800b)", "61efbfbd62"},
        {"lone low surrogate", R"(\udc00)", "efbfbd"},
        {"pair after a lone half", R"(\ud800\ud83d\ude00)", "efbfbdf09f9880"},
        {"raw bytes that are not UTF-8", "a\xFF\xFE" "b", "61efbfbdefbfbd62"},
        {"an encoded surrogate", "\xED\xA0\x80", "efbfbdefbfbdefbfbd"},
    };
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string id = "odd-" + std::to_string(++n);
      auto answer = host.request(utilityCallBody(id, "hex", "encode", c.input), id);
      ASSERT_TRUE(answer.has_value()) << fileText(dir / "stderr.txt");
      ASSERT_EQ(answer->Kind, "RESPONSE") << (answer->Error ? answer->Error->Message : "");
      ASSERT_TRUE(answer->Result.has_value());
      EXPECT_EQ((*answer->Result)["success"], true) << answer->Result->dump();
      EXPECT_EQ((*answer->Result)["data"]["output"], c.wantHex) << answer->Result->dump();
    }

    // Still serving: an ordinary call, then an orderly unload and exit.
    auto after = host.request(utilityCallBody("plain", "hash", "sha256", "abc"), "plain");
    ASSERT_TRUE(after.has_value());
    ASSERT_TRUE(after->Result.has_value());
    EXPECT_EQ((*after->Result)["data"]["output"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto unloaded = host.request("unload", "lifecycle.unload", base::Json::object());
    ASSERT_TRUE(unloaded.has_value());
    EXPECT_EQ(unloaded->Kind, "RESPONSE");
    host.closeInput();
    EXPECT_EQ(host.wait(), 0) << fileText(dir / "stderr.txt");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
