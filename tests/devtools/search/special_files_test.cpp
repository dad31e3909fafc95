// search_code over targets that are neither regular files nor directories
// (a FIFO, a character device, a link to one), answered by the real rg: such
// a target would block rg on its first read, so it is never given to rg,
// and a search left with nothing to give it answers as the built-in scan
// does. Every call carries a deadline, so that a search that would block
// fails the test instead of holding the suite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "search_fixture.h"

namespace searchtest {
namespace {

using base::Json;

// Far beyond what a search of a few small files takes, far below rg's own
// two-minute limit.
constexpr std::chrono::seconds searchDeadline{20};

class specialFilesTest : public searchToolTest {
 protected:
  answer bounded(const Json& args) {
    auto ctx = base::withTimeout(base::background(), searchDeadline);
    answer got = search(args, ctx.ctx);
    ctx.cancel();
    return got;
  }

  // The same call answered by the built-in scan alone.
  answer scanned(const Json& args) {
    withoutRipgrep();
    answer got = bounded(args);
    setDependencyPath("rg", "");
    return got;
  }

  // A character device that reads like /dev/zero, made in the workspace;
  // "" with the reason when this machine refuses it.
  std::string zeroDevice(const std::string& relative) {
    if (::mknod(path(relative).c_str(), S_IFCHR | 0666, ::makedev(1, 5)) != 0) return std::strerror(errno);
    return "";
  }
};

TEST_F(specialFilesTest, AFifoAmongThePathsIsLeftOutAndTheRestIsSearchedByRipgrep) {
  write("a.txt", "needle\n");
  write("sub/b.txt", "needle\n");
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
  std::filesystem::create_symlink("pipe", path("link-to-pipe"));
  load();
  struct Case {
    const char* name;
    Json paths;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"fifo first", Json::array({"pipe", "a.txt"}), {"a.txt:1:1:needle"}},
      {"fifo last", Json::array({"sub", "pipe"}), {"sub/b.txt:1:1:needle"}},
      {"link to the fifo", Json::array({"link-to-pipe", "a.txt"}), {"a.txt:1:1:needle"}},
      {"missing beside the fifo", Json::array({"missing", "pipe", "sub/b.txt"}), {"sub/b.txt:1:1:needle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer got = bounded(Json::object({{"query", "needle"}, {"paths", c.paths}}));
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.data["engine"], "ripgrep") << got.data.dump();
    EXPECT_EQ(matchKeys(got.data["matches"]), c.found);
  }
}

TEST_F(specialFilesTest, ACharacterDeviceAmongThePathsIsLeftOut) {
  write("a.txt", "needle\n");
  const std::string refused = zeroDevice("zero");
  if (!refused.empty()) GTEST_SKIP() << "mknod of a character device is refused here: " << refused;
  load();
  answer got = bounded(Json::object({{"query", "needle"}, {"paths", Json::array({"zero", "a.txt"})}}));
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.data["engine"], "ripgrep") << got.data.dump();
  EXPECT_EQ(matchKeys(got.data["matches"]), std::vector<std::string>{"a.txt:1:1:needle"});
}

// With nothing left for rg the answer is the built-in scan's, a pattern
// neither engine reads included.
TEST_F(specialFilesTest, PathsThatLeaveRipgrepNothingAreAnsweredAsTheScanAnswersThem) {
  write("a.txt", "needle\n");
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
  const bool device = zeroDevice("zero").empty();
  load();
  std::vector<Json> calls = {
      Json::object({{"query", "needle"}, {"paths", Json::array({"pipe"})}}),
      Json::object({{"query", "needle"}, {"paths", Json::array({"pipe", "missing"})}}),
      Json::object({{"query", "(unclosed"}, {"paths", Json::array({"pipe"})}}),
  };
  if (device) calls.push_back(Json::object({{"query", "needle"}, {"paths", Json::array({"pipe", "zero"})}}));
  for (const Json& args : calls) {
    SCOPED_TRACE(args.dump());
    answer got = bounded(args);
    answer scan = scanned(args);
    EXPECT_EQ(got.error, scan.error);
    EXPECT_EQ(got.data, scan.data);
    if (scan.error.empty()) {
      EXPECT_EQ(got.data["count"], 0.0);
    }
  }
}

// rg leaves out what is not a regular file while it walks a directory
// itself, FIFOs and devices included: a directory target holding them needs
// nothing of ours.
TEST_F(specialFilesTest, RipgrepWalkingADirectorySkipsTheFifosAndDevicesInIt) {
  write("dir/a.txt", "needle\n");
  ASSERT_EQ(::mkfifo(path("dir/pipe").c_str(), 0644), 0);
  std::filesystem::create_symlink("pipe", path("dir/link-to-pipe"));
  zeroDevice("dir/zero");  // where the machine allows it
  load();
  for (const Json& paths : {Json::array({"dir"}), Json::array()}) {
    answer got = bounded(Json::object({{"query", "needle"}, {"paths", paths}}));
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.data["engine"], "ripgrep") << got.data.dump();
    EXPECT_EQ(matchKeys(got.data["matches"]), std::vector<std::string>{"dir/a.txt:1:1:needle"});
  }
}

}  // namespace
}  // namespace searchtest
