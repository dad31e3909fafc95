// Socket mode: the address forms of VEXLIN_PLUGIN_ADDR, the connected log
// record and dial failures, against real listening sockets on this machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>

#include "base/log.h"
#include "pluginbus/conn.h"
#include "pluginsdk/sdk.h"
#include "pluginsdk/tool_plugin_base.h"

namespace pluginsdk {
namespace {

using namespace std::chrono_literals;

// A listening socket the test accepts one connection on.
struct Listener {
  // A negative value means there is nothing to close. A test that closes the socket itself sets
  // this back to -1, so the destructor does not close the same number twice.
  int fd = -1;
  std::string address;  // as VEXLIN_PLUGIN_ADDR spells it
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

// The prefix goes into the advertised address but not into the bound path, so one helper covers
// both "unix:/x.sock" and plain "/x.sock".
Listener listenUnix(const std::string& path, const std::string& prefix) {
  Listener l;
  l.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The copy stops one byte short of the zero-filled array, which keeps the path terminated at
  // whatever length it has.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ::unlink(path.c_str());
  EXPECT_EQ(::bind(l.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(l.fd, 1), 0);
  l.address = prefix + path;
  return l;
}

Listener listenTCP() {
  Listener l;
  l.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero, so the kernel picks a free one. getsockname then reads it back for
  // the address string.
  EXPECT_EQ(::bind(l.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&addr), &len);
  EXPECT_EQ(::listen(l.fd, 1), 0);
  l.address = "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  return l;
}

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's socket
    // files.
    dir_ = std::filesystem::temp_directory_path() / ("sdk-serve-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // Serve() logs from another thread, hence the lock around logs_.
    previousSink_ = base::setLogSink([this](std::string_view line) {
      std::lock_guard lock(logMu_);
      logs_.emplace_back(line);
    });
  }
  void TearDown() override {
    // The installed sink points at this fixture, so the old one goes back before the members are
    // destroyed.
    base::setLogSink(previousSink_);
    ::unsetenv("VEXLIN_PLUGIN_ADDR");
    std::filesystem::remove_all(dir_);
  }

  // Serves through Serve() at `address`, answers the hello as the host, then
  // ends the session by closing the connection.
  void serveOnce(Listener& listener) {
    ::setenv("VEXLIN_PLUGIN_ADDR", listener.address.c_str(), 1);
    auto sdk = SDK::New(NewToolPlugin("sock-plugin"));
    sdk->SetCapsWanted({"tool.register"});
    // Serve() blocks until the session ends, so it runs on its own thread while this one plays the
    // host.
    auto serving = std::async(std::launch::async, [&] { return sdk->Serve(base::background()); });
    int conn = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(conn, 0);
    auto stream = std::make_shared<pluginbus::FdStream>(conn, conn, true);
    pluginbus::FrameReader reader(*stream);
    pluginbus::FrameWriter writer(*stream);
    auto hello = reader.ReadEnvelope();
    ASSERT_TRUE(hello.ok()) << hello.error().text();
    EXPECT_EQ(hello->Method, "system.hello");
    pluginbus::Envelope answer;
    answer.JSONRPC = "2.0";
    // The answer repeats the request's id, which ties it to the pending hello.
    answer.ID = hello->ID;
    answer.Kind = "RESPONSE";
    answer.Result = base::Json::object({{"caps_granted", base::Json::array({"tool.register"})}});
    ASSERT_FALSE(writer.WriteEnvelope(answer));
    // The grant is stored on the serving thread some time after the answer is written, so this
    // polls for roughly two seconds at most.
    for (int i = 0; i < 2000 && sdk->CapsGranted().empty(); i++) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(sdk->CapsGranted(), std::vector<std::string>{"tool.register"});
    stream->close().ignore();
    // A close by the host counts as a normal end, so no error comes back. Waiting here also means
    // the serving thread is done before the logs are read.
    EXPECT_FALSE(serving.get());
    std::lock_guard lock(logMu_);
    ASSERT_FALSE(logs_.empty());
    // The connection record has to be the first one logged, and it shows the address exactly as
    // configured, with or without a prefix.
    EXPECT_NE(logs_[0].find("msg=pluginsdk.connected component=pluginsdk plugin=sock-plugin addr=" + listener.address),
              std::string::npos)
        << logs_[0];
  }

  std::filesystem::path dir_;
  base::LogSink previousSink_;
  std::mutex logMu_;
  std::vector<std::string> logs_;
};

TEST_F(ServeTest, UnixPrefixedAddress) {
  Listener l = listenUnix((dir_ / "a.sock").string(), "unix:");
  serveOnce(l);
}

TEST_F(ServeTest, BarePathIsAUnixSocket) {
  Listener l = listenUnix((dir_ / "b.sock").string(), "");
  serveOnce(l);
}

TEST_F(ServeTest, TCPAddress) {
  Listener l = listenTCP();
  serveOnce(l);
}

TEST_F(ServeTest, DialFailuresNameTheWholeAddress) {
  // No socket is created at this path, so connecting fails. Finding the text at position 0 makes
  // this a "starts with" check, leaving the system's own wording after it free.
  for (std::string addr : {"unix:" + (dir_ / "missing.sock").string(), (dir_ / "missing.sock").string()}) {
    ::setenv("VEXLIN_PLUGIN_ADDR", addr.c_str(), 1);
    base::Error err = SDK::New(NewToolPlugin("p"))->Serve(base::background());
    EXPECT_EQ(err.text().rfind("dial runtime " + addr + ": ", 0), 0u) << err.text();
  }
  // A closed loopback port refuses the connection.
  Listener l = listenTCP();
  // Listening first and then closing yields a port that was free a moment ago, so the dial is
  // refused.
  std::string addr = l.address;
  ::close(l.fd);
  l.fd = -1;
  ::setenv("VEXLIN_PLUGIN_ADDR", addr.c_str(), 1);
  base::Error err = SDK::New(NewToolPlugin("p"))->Serve(base::background());
  EXPECT_EQ(err.text().rfind("dial runtime " + addr + ": ", 0), 0u) << err.text();
  EXPECT_NE(err.text().find("refused"), std::string::npos) << err.text();
}

// Without the variable the address is built from the plugin id, so the id used here is one for
// which no socket should exist.
TEST_F(ServeTest, DefaultAddressIsUnderRunVexlin) {
  ::unsetenv("VEXLIN_PLUGIN_ADDR");
  base::Error err = SDK::New(NewToolPlugin("no-such-plugin-xyz"))->Serve(base::background());
  EXPECT_EQ(err.text().rfind("dial runtime unix:/run/vexlin/no-such-plugin-xyz.sock: ", 0), 0u) << err.text();
}

}  // namespace
}  // namespace pluginsdk
