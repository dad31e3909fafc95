// Serving the client's lines over a real pipe, with the plug-in played by
// the test: reading goes on while a call waits for its answer (a
// cancellation gets through), calls that arrive together all run, and the
// end of input or an interrupt ends serving with calls still running.
#include "mcp/mcp_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/mcp/played_plugin.h"

namespace {

using base::Json;
using mcptest::PlayedPlugin;
using namespace std::chrono_literals;

class ServingTest : public ::testing::Test {
 protected:
  ServingTest() {
    EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    reader_ = std::make_unique<mcp::LineReader>(fds_[0], 4096);
    server_ = std::make_unique<mcp::McpServer>(
        mcp::ServerSettings{}, std::vector<Json>{Json::parse(R"({"name": "run_task", "inputSchema": {"type": "object"}})")},
        plugin_, [this](const std::string& line) {
          std::lock_guard lock(mu_);
          out_.push_back(Json::parse(line));
          changed_.notify_all();
        });
    serving_ = std::thread([this] { server_->serve(*reader_); });
    write(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    EXPECT_TRUE(answers({0}));
  }
  ~ServingTest() override {
    closeInput();
    serving_.join();
    server_->finishCalls("test over");
    ::close(fds_[0]);
  }

  void write(const std::string& lines) {
    const std::string text = lines + "\n";
    ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  static std::string call(int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"run_task","arguments":{}}})";
  }
  // Waits until answers with exactly these ids have come, in any order.
  bool answers(const std::set<int>& ids) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 5s, [&] {
      std::set<int> seen;
      for (const Json& line : out_) {
        if (line.contains("id")) seen.insert(line["id"].get<int>());
      }
      return seen == ids;
    });
  }
  std::vector<Json> lines() {
    std::lock_guard lock(mu_);
    return out_;
  }

  int fds_[2] = {-1, -1};
  PlayedPlugin plugin_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Json> out_;
  std::unique_ptr<mcp::LineReader> reader_;
  std::unique_ptr<mcp::McpServer> server_;
  std::thread serving_;
};

TEST_F(ServingTest, ACancellationIsReadWhileTheCallRuns) {
  write(call(1));
  ASSERT_TRUE(plugin_.waitCalls(1));
  write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  EXPECT_TRUE(plugin_.waitCancelled(1));
  write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_TRUE(answers({0, 2}));  // and never one for the cancelled call
}

TEST_F(ServingTest, CallsThatArriveTogetherAllRun) {
  write(call(1) + "\n" + call(2) + "\n" + call(3));
  ASSERT_TRUE(plugin_.waitCalls(3));
  for (int i = 0; i < 3; ++i) plugin_.answer({Json{{"success", true}, {"output", "ok"}}, {}});
  EXPECT_TRUE(answers({0, 1, 2, 3}));
  // Sequential calls keep going through.
  for (int id = 4; id < 24; ++id) {
    write(call(id));
    plugin_.answer({Json{{"success", true}, {"output", "ok"}}, {}});
    std::set<int> ids;
    for (int i = 0; i <= id; ++i) ids.insert(i);
    ASSERT_TRUE(answers(ids)) << id;
  }
}

TEST_F(ServingTest, TheEndOfInputEndsServingWhileACallRuns) {
  write(call(1));
  ASSERT_TRUE(plugin_.waitCalls(1));
  closeInput();
  serving_.join();  // serve() has returned with the call still waiting
  EXPECT_EQ(lines().size(), 1u);
  server_->finishCalls("the client closed its input");
  ASSERT_TRUE(answers({0, 1}));
  EXPECT_EQ(lines().back()["error"]["message"], "cancelled: the client closed its input");
  serving_ = std::thread([] {});
}

TEST_F(ServingTest, AnInterruptEndsServing) {
  reader_->interrupt();
  serving_.join();
  serving_ = std::thread([] {});
  // Input written afterwards is not read.
  write(R"({"jsonrpc":"2.0","id":5,"method":"ping"})");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(lines().size(), 1u);
}

}  // namespace
