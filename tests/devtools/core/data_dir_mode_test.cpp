// The modes the store leaves on its data directory and its database files:
// a directory it made, or one holding nothing but the application's own
// entries, is private to the owner; one that holds anything else (a shared
// folder, /tmp, a home directory) keeps its mode. The database and the
// files SQLite keeps beside it are private in every case.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "store_fixture.h"

namespace storetest {
namespace {

// The permission bits in octal ("1777"), or "missing".
std::string modeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  return fmt::format("{:04o}", info.st_mode & 07777);
}

// A umask that lets others read what is created, as most users have: what
// the store must make private does not become private by itself.
class dataDirModeTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = ::umask(022); }
  void TearDown() override { ::umask(saved_); }

 private:
  mode_t saved_ = 0;
};

void makeDirectory(const std::string& path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;  // not cut by the umask
}

// The application's own entries, as an earlier run leaves them.
void leaveOwnEntries(const std::string& dir) {
  ASSERT_TRUE(openStore(dir));
  std::filesystem::create_directories(dir + "/running-commands");
  std::filesystem::create_directories(dir + "/toolchains/bin");
  std::ofstream(dir + "/developer-tools.db-journal") << "";
}

TEST_F(dataDirModeTest, OnlyADirectoryOfTheApplicationsOwnIsMadePrivate) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;  // nothing: the directory does not exist
    const char* mode;                                  // the directory's mode after the open
  };
  const Case cases[] = {
      {"a new directory", nullptr, "0700"},
      {"an existing empty one", [](const std::string& dir) { makeDirectory(dir, 0755); }, "0700"},
      {"one holding the application's own entries",
       [](const std::string& dir) {
         makeDirectory(dir, 0755);
         leaveOwnEntries(dir);
         ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
         ASSERT_EQ(::chmod((dir + "/developer-tools.db").c_str(), 0644), 0);
       },
       "0700"},
      {"a shared folder holding a foreign file",
       [](const std::string& dir) {
         makeDirectory(dir, 01777);
         std::ofstream(dir + "/someone-elses.txt") << "theirs\n";
       },
       "1777"},
      {"a home directory holding its own folders beside the application's entries",
       [](const std::string& dir) {
         makeDirectory(dir, 0751);
         leaveOwnEntries(dir);
         std::filesystem::create_directories(dir + "/.config");
         ASSERT_EQ(::chmod(dir.c_str(), 0751), 0);
       },
       "0751"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string dir = tmp.join("parent/data");
    if (c.prepare) {
      makeDirectory(tmp.join("parent"), 0755);
      ASSERT_NO_FATAL_FAILURE(c.prepare(dir));
    }
    auto store = openStore(dir);
    ASSERT_TRUE(store);
    EXPECT_EQ(modeOf(dir), c.mode);
    // Private whatever the directory's mode: the database and, while it is
    // open, the write-ahead log and shared memory SQLite made beside it.
    for (const char* file : {"developer-tools.db", "developer-tools.db-wal", "developer-tools.db-shm"}) {
      EXPECT_EQ(modeOf(dir + "/" + file), "0600") << file;
    }
    // A journal an earlier run left behind is the database's too.
    const std::string journal = dir + "/developer-tools.db-journal";
    if (std::filesystem::exists(journal)) {
      EXPECT_EQ(modeOf(journal), "0600");
    }
    if (!c.prepare) {
      EXPECT_EQ(modeOf(tmp.join("parent")), "0700");  // missing parents are made private too
    }
  }
}

}  // namespace
}  // namespace storetest
