// The git argument lists of every action, the log limit rule and the
// checks that refuse a call before git runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/vcs/vcs_commands.h"

namespace devtools {
namespace {

using texts = std::vector<std::string>;

template <typename Request>
struct argumentsCase {
  std::string name;
  Request request;
  texts want;
};

template <typename Request>
struct refusalCase {
  Request request;
  std::string want;
};

template <typename Request>
using argumentsBuilder = base::Result<texts> (*)(const Request&);

template <typename Request>
void expectArguments(const std::vector<argumentsCase<Request>>& cases, argumentsBuilder<Request> build) {
  for (const auto& c : cases) {
    auto args = build(c.request);
    ASSERT_TRUE(args.ok()) << c.name << ": " << args.error().text();
    EXPECT_EQ(*args, c.want) << c.name;
  }
}

template <typename Request>
void expectRefusals(const std::vector<refusalCase<Request>>& cases, argumentsBuilder<Request> build) {
  for (const auto& c : cases) {
    auto args = build(c.request);
    ASSERT_FALSE(args.ok()) << c.want;
    EXPECT_EQ(args.error().text(), c.want);
  }
}

const std::string logFormat = "--pretty=format:%H%x09%an%x09%ae%x09%ad%x09%s";

TEST(LogLimitTest, OnlyOneToFiveHundredIsTakenAsGiven) {
  struct Case {
    int64_t requested;
    int64_t want;
  };
  const std::vector<Case> cases = {{1, 1}, {30, 30}, {499, 499}, {500, 500}, {0, 30},
                                   {501, 30}, {1000, 30}, {-5, 30}};
  for (const Case& c : cases) EXPECT_EQ(logLimit(c.requested), c.want) << c.requested;
}

TEST(InspectArgumentsTest, EachActionHasItsFixedArguments) {
  expectArguments<inspectRequest>({
      {"status", {"status", {}, "", 30}, {"status", "--porcelain=v2", "--branch", "--ignore-submodules=dirty"}},
      {"status ignores a revision", {"status", {}, "HEAD", 30}, {"status", "--porcelain=v2", "--branch", "--ignore-submodules=dirty"}},
      {"status of paths", {"status", {"a.txt", "dir"}, "", 30},
       {"status", "--porcelain=v2", "--branch", "--ignore-submodules=dirty", "--", "a.txt", "dir"}},
      {"diff", {"diff", {}, "", 30}, {"diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty", "--unified=3"}},
      {"diff of a revision and path", {"diff", {"a.txt"}, "HEAD~1", 30},
       {"diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty", "--unified=3", "HEAD~1", "--", "a.txt"}},
      {"log", {"log", {}, "", 30}, {"log", "--date=iso-strict", logFormat, "-n", "30"}},
      {"log limit 1", {"log", {}, "", 1}, {"log", "--date=iso-strict", logFormat, "-n", "1"}},
      {"log limit 500", {"log", {}, "", 500}, {"log", "--date=iso-strict", logFormat, "-n", "500"}},
      {"log limit 0", {"log", {}, "", 0}, {"log", "--date=iso-strict", logFormat, "-n", "30"}},
      {"log limit 501", {"log", {}, "", 501}, {"log", "--date=iso-strict", logFormat, "-n", "30"}},
      {"log limit 1000", {"log", {}, "", 1000}, {"log", "--date=iso-strict", logFormat, "-n", "30"}},
      {"log of a revision and path", {"log", {"src"}, "main", 5},
       {"log", "--date=iso-strict", logFormat, "-n", "5", "main", "--", "src"}},
      {"branches", {"branches", {}, "HEAD", 30}, {"branch", "--all", "--verbose", "--no-abbrev"}},
      {"conflicts", {"conflicts", {}, "HEAD", 30}, {"diff", "--name-only", "--diff-filter=U"}},
      {"blame", {"blame", {"a.txt"}, "", 30}, {"blame", "--no-textconv", "--line-porcelain", "--", "a.txt"}},
      {"blame at a revision", {"blame", {"a.txt"}, "HEAD~2", 30},
       {"blame", "--no-textconv", "--line-porcelain", "HEAD~2", "--", "a.txt"}},
      {"option-like path stays a path", {"diff", {"--output=/tmp/x"}, "", 30},
       {"diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty", "--unified=3", "--", "--output=/tmp/x"}},
  }, inspectArguments);
}

TEST(InspectArgumentsTest, CallsGitCannotServeAsAskedAreRefused) {
  expectRefusals<inspectRequest>({
      {{"Status", {}, "", 30}, "unsupported VCS action \"Status\""},
      {{"push", {}, "", 30}, "unsupported VCS action \"push\""},
      {{"", {}, "", 30}, "unsupported VCS action \"\""},
      {{"blame", {}, "", 30}, "blame requires exactly one path"},
      {{"blame", {"a.txt", "b.txt"}, "", 30}, "blame requires exactly one path"},
      {{"diff", {}, "-c core.pager=touch /tmp/x", 30},
       "a valid revision is required: \"-c core.pager=touch /tmp/x\" begins with \"-\""},
      {{"log", {}, "--output=/tmp/x", 30}, "a valid revision is required: \"--output=/tmp/x\" begins with \"-\""},
      {{"blame", {"a.txt"}, "-p", 30}, "a valid revision is required: \"-p\" begins with \"-\""},
  }, inspectArguments);
}

TEST(ActionArgumentsTest, EachWriteActionHasItsFixedArguments) {
  expectArguments<actionRequest>({
      {"stage", {"stage", {"a.txt", "dir"}, "", ""}, {"add", "--", "a.txt", "dir"}},
      {"unstage", {"unstage", {"a.txt"}, "", ""}, {"restore", "--staged", "--", "a.txt"}},
      {"commit", {"commit", {}, "fix the parser", ""}, {"commit", "-m", "fix the parser"}},
      {"commit ignores paths", {"commit", {"a.txt"}, "message", ""}, {"commit", "-m", "message"}},
      {"commit message like an option", {"commit", {}, "--amend", ""}, {"commit", "-m", "--amend"}},
      {"create branch", {"create_branch", {}, "", "feature/x-1.2"}, {"switch", "-c", "feature/x-1.2"}},
      {"option-like path stays a path", {"stage", {"--output=/tmp/x"}, "", ""}, {"add", "--", "--output=/tmp/x"}},
  }, actionArguments);
}

TEST(ActionArgumentsTest, WriteActionsWithoutWhatTheyNeedAreRefused) {
  expectRefusals<actionRequest>({
      {{"stage", {}, "", ""}, "stage requires at least one path"},
      {{"unstage", {}, "", ""}, "unstage requires at least one path"},
      {{"commit", {"a.txt"}, "", ""}, "commit message is required"},
      {{"create_branch", {}, "", ""}, "a valid branch target is required"},
      {{"create_branch", {}, "", "-D"}, "a valid branch target is required"},
      {{"create_branch", {}, "", "--orphan"}, "a valid branch target is required"},
      {{"create_branch", {}, "", "has blank"}, "a valid branch target is required"},
      {{"create_branch", {}, "", "has\ttab"}, "a valid branch target is required"},
      {{"create_branch", {}, "", "has\nline"}, "a valid branch target is required"},
      {{"", {"a.txt"}, "", ""}, "unsupported VCS action \"\""},
      {{"Stage", {"a.txt"}, "", ""}, "unsupported VCS action \"Stage\""},
      {{"push", {}, "", ""}, "unsupported VCS action \"push\""},
      {{"reset", {}, "", ""}, "unsupported VCS action \"reset\""},
  }, actionArguments);
}

}  // namespace
}  // namespace devtools
