// Lexical path operations (Go filepath semantics), home and configuration
// directories, and the trimming and output-line helpers.
#include "base/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace base {
namespace {

// Sets or unsets environment variables for one test and restores them.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(CleanPath, MatchesGoFilepathClean) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"abc/def", "abc/def"},
      {".", "."},
      {"..", ".."},
      {"../../abc", "../../abc"},
      {"/", "/"},
      {"", "."},
      {"abc/", "abc"},
      {"./", "."},
      {"../../", "../.."},
      {"/abc/", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc", "/abc"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"/../abc", "/abc"},
      {"abc/./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"..a/.b/...", "..a/.b/..."},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << '"' << c.in << '"';
}

TEST(JoinPath, SkipsEmptyElementsAndCleans) {
  EXPECT_EQ(joinPath("a", "b"), "a/b");
  EXPECT_EQ(joinPath("a", ""), "a");
  EXPECT_EQ(joinPath("", "b"), "b");
  EXPECT_EQ(joinPath("", ""), "");
  EXPECT_EQ(joinPath("/", "a/b"), "/a/b");
  EXPECT_EQ(joinPath("//", "a"), "/a");
  EXPECT_EQ(joinPath("a/", "../b"), "b");
  EXPECT_EQ(joinPath({"/home/u", "Vexlin", "applications", "developer-tools"}),
            "/home/u/Vexlin/applications/developer-tools");
  EXPECT_EQ(joinPath({"", "", "x"}), "x");
  EXPECT_EQ(joinPath({}), "");
}

TEST(RelPath, MatchesGoFilepathRel) {
  struct Case {
    const char* base;
    const char* target;
    const char* want;  // nullptr: an error
  };
  const Case cases[] = {
      {"a/b", "a/b", "."},
      {"a/b/.", "a/b", "."},
      {"./a/b", "a/b", "."},
      {"ab/cd", "ab/cde", "../cde"},
      {"ab/cd", "ab/c", "../c"},
      {"a/b", "a/b/c/d", "c/d"},
      {"a/b", "a/b/../c", "../c"},
      {"a/b/../c", "a/b", "../b"},
      {"a/b/c", "a/c/d", "../../c/d"},
      {"a/b", "c/d", "../../c/d"},
      {"a/b/c/d/", "a/b/", "../.."},
      {"../../a/b", "../../a/b/c/d", "c/d"},
      {"/a/b", "/a/b/.", "."},
      {"/a/b", "/c/d", "../../c/d"},
      {"/a/b/c/d", "/a/b", "../.."},
      {"/../../a/b", "/../../a/b/c/d", "c/d"},
      {"/", "/a", "a"},
      {"/a", "/", ".."},
      {".", "a/b", "a/b"},
      {".", "..", ".."},
      {"..", ".", nullptr},
      {"..", "a", nullptr},
      {"../..", "..", nullptr},
      {"a", "/a", nullptr},
      {"/a", "a", nullptr},
  };
  for (const auto& c : cases) {
    auto rel = relPath(c.base, c.target);
    if (c.want == nullptr) {
      ASSERT_FALSE(rel.ok()) << c.base << " -> " << c.target;
      EXPECT_EQ(rel.error().text(), std::string("Rel: can't make ") + c.target + " relative to " + c.base);
    } else {
      ASSERT_TRUE(rel.ok()) << c.base << " -> " << c.target << ": " << rel.error().text();
      EXPECT_EQ(*rel, c.want) << c.base << " -> " << c.target;
    }
  }
}

// Works in a fresh directory reached through a symbolic link, so the test can
// tell $PWD's spelling from the resolved one.
class WorkingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/paths_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directory(dir_ + "/real");
    std::filesystem::create_directory_symlink(dir_ + "/real", dir_ + "/link");
    real_ = std::filesystem::canonical(dir_ + "/real").string();
    old_ = std::filesystem::current_path();
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  std::string dir_;
  std::string real_;
  std::filesystem::path old_;
};

TEST_F(WorkingDirectoryTest, AbsPathResolvesAgainstTheWorkingDirectory) {
  ScopedEnv env;
  std::filesystem::current_path(dir_ + "/link");

  env.set("PWD", (dir_ + "/link").c_str());
  EXPECT_EQ(*absPath("x/../y"), dir_ + "/link/y");
  EXPECT_EQ(*absPath(""), dir_ + "/link");
  EXPECT_EQ(*absPath("/a/./b/"), "/a/b");

  // A stale $PWD is not trusted.
  env.set("PWD", "/");
  EXPECT_EQ(*absPath("y"), real_ + "/y");
  env.set("PWD", nullptr);
  EXPECT_EQ(*absPath("."), real_);
}

TEST_F(WorkingDirectoryTest, PathWithinResolvesRelativePaths) {
  ScopedEnv env;
  env.set("PWD", nullptr);
  std::filesystem::current_path(real_);
  EXPECT_TRUE(pathWithin("a", "a/b"));
  EXPECT_TRUE(pathWithin(".", real_ + "/c"));
  EXPECT_TRUE(pathWithin(real_, "c/d"));
  EXPECT_FALSE(pathWithin("a", "b"));
  EXPECT_FALSE(pathWithin(".", ".."));
}

TEST(PathWithin, LexicalContainment) {
  struct Case {
    const char* base;
    const char* target;
    bool within;
  };
  const Case cases[] = {
      {"/w", "/w", true},
      {"/w", "/w/../x", false},
      {"/w", "/w/..x", true},
      {"/w", "/wx", false},
      {"/w", "/w/a/b", true},
      {"/w", "/w/.", true},
      {"/w/", "/w/a", true},
      {"/w", "/w/a/../../w/b", true},
      {"/w", "/w/..", false},
      {"/w", "/", false},
      {"/w/a", "/w", false},
      {"/", "/anything/at/all", true},
  };
  for (const auto& c : cases) EXPECT_EQ(pathWithin(c.base, c.target), c.within) << c.base << " " << c.target;
}

TEST(HomeDir, PrefersHomeThenPasswordDatabase) {
  ScopedEnv env;
  env.set("HOME", "/home/tester");
  EXPECT_EQ(homeDir(), "/home/tester");

  env.set("HOME", nullptr);
  struct passwd* pw = getpwuid(getuid());
  EXPECT_EQ(homeDir(), pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "");
}

TEST(UserConfigDir, FollowsXdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;
    const char* error;
  };
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg", nullptr},
      {nullptr, "/home/u", "/home/u/.config", nullptr},
      {"", "/home/u", "/home/u/.config", nullptr},
      {"rel/cfg", "/home/u", nullptr, "path in $XDG_CONFIG_HOME is relative"},
      {nullptr, nullptr, nullptr, "neither $XDG_CONFIG_HOME nor $HOME are defined"},
      {"", "", nullptr, "neither $XDG_CONFIG_HOME nor $HOME are defined"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    auto dir = userConfigDir();
    if (c.error) {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error().text(), c.error);
    } else {
      ASSERT_TRUE(dir.ok()) << dir.error().text();
      EXPECT_EQ(*dir, c.want);
    }
  }
}

TEST(ExpandHome, TildeFormsAndCleaning) {
  ScopedEnv env;
  env.set("HOME", "/home/tester");
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"~", "/home/tester"},
      {" ~ ", "/home/tester"},
      {"\t~\n", "/home/tester"},
      {"~/x", "/home/tester/x"},
      {"~/", "/home/tester"},
      {"~\\a\\b", "/home/tester/a/b"},
      {"~/a\\b/../c", "/home/tester/a/c"},
      {"~/../x", "/home/x"},
      {"a//b/../c", "a/c"},
      {"/abs/./path/", "/abs/path"},
      {"~user/x", "~user/x"},
      {"x/~", "x/~"},
      {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(expandHome(c.in), c.want) << '"' << c.in << '"';
}

TEST(ExpandHome, HomeIsReturnedAsIs) {
  ScopedEnv env;
  env.set("HOME", "/home//tester/");
  EXPECT_EQ(expandHome("~"), "/home//tester/");
  EXPECT_EQ(expandHome("~/x"), "/home/tester/x");
}

TEST(TrimSpace, AsciiAndUnicodeSpaces) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r x \r\n", "x"},
      {"x y", "x y"},
      {"\xc2\x85x\xc2\xa0", "x"},                    // NEL, NO-BREAK SPACE
      {"\xe3\x80\x80x\xe2\x80\xa9", "x"},            // IDEOGRAPHIC SPACE, PARAGRAPH SEPARATOR
      {"\xe2\x80\x82 \xe1\x9a\x80x", "x"},           // EN SPACE, OGHAM SPACE MARK
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},  // ZERO WIDTH SPACE is not white space
      {"\xe2\x80", "\xe2\x80"},                      // truncated sequence stays
      {"x\xc2", "x\xc2"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << '"' << c.in << '"';
}

TEST(FirstOutputLine, FirstNonBlankLineTrimmed) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {" \n\t\n ", ""},
      {"a", "a"},
      {"hello\nworld", "hello"},
      {"\n\n  error: x  \nmore", "error: x"},
      {"\r\n line \r\n", "line"},
      {"first\r\nsecond", "first"},
      {"   \n\xc2\xa0\n go1.22 \n", "go1.22"},
  };
  for (const auto& c : cases) EXPECT_EQ(firstOutputLine(c.in), c.want) << '"' << c.in << '"';
}

}  // namespace
}  // namespace base

namespace {

TEST(RelativePathLeavesBase, OnlyParentStepsLeave) {
  struct Case {
    const char* relative;
    bool leaves;
  };
  for (const Case& c : {Case{"..", true}, Case{"../x", true}, Case{"../../x", true}, Case{"..b.py", false},
                        Case{"..dir/c.py", false}, Case{".", false}, Case{"a/../b", false}, Case{"...", false}}) {
    EXPECT_EQ(base::relativePathLeavesBase(c.relative), c.leaves) << c.relative;
  }
  EXPECT_TRUE(base::pathWithin("/w", "/w/..b.py"));
  EXPECT_FALSE(base::pathWithin("/w", "/w/../b.py"));
}

}  // namespace

namespace {

TEST(BaseAndDirName, FollowGoFilepath) {
  struct Case {
    const char* path;
    const char* base;
    const char* dir;
  };
  for (const Case& c : {Case{"", ".", "."}, Case{"/", "/", "/"}, Case{"a", "a", "."}, Case{"/a", "a", "/"},
                        Case{"/a/b.go", "b.go", "/a"}, Case{"a/b/", "b", "a/b"}, Case{"/a//b", "b", "/a"}}) {
    EXPECT_EQ(base::baseName(c.path), c.base) << c.path;
    EXPECT_EQ(base::dirName(c.path), c.dir) << c.path;
  }
}

}  // namespace
