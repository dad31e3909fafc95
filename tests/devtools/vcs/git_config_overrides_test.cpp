// The settings a read and a write override, taken from a listing of
// configuration names as git prints it, and their environment form.
#include "devtools/vcs/git_config_overrides.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "devtools/core/command_runner.h"
#include "devtools/workspace/fixture_tree.h"

namespace devtools {
namespace {

using overrides = std::vector<gitConfigOverride>;

// What readOverrides adds beyond the settings every read overrides.
overrides beyondFixed(std::string_view listing) {
  const overrides fixed = readOverrides("");
  overrides all = readOverrides(listing);
  EXPECT_GE(all.size(), fixed.size());
  EXPECT_TRUE(std::equal(fixed.begin(), fixed.end(), all.begin())) << "fixed settings come first";
  return overrides(all.begin() + static_cast<std::ptrdiff_t>(fixed.size()), all.end());
}

// With real git: whatever a repository sets for a setting that runs a
// program, the read's environment makes git see another value.
TEST(ReadOverridesTest, TheRepositorysOwnSettingsLoseToTheReadsOnRealGit) {
  workspacetest::fixtureTree repo;
  workspacetest::fixtureTree home;
  const std::map<std::string, std::string> isolated = {
      {"HOME", home.root()}, {"XDG_CONFIG_HOME", home.root()}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  const auto git = [&](const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    return runCommand(base::background(), nullptr, "git", args, repo.root(), &env, std::chrono::seconds(60), 0);
  };
  ASSERT_FALSE(git({"init", "-q"}, isolated).error);
  const std::string named = "/repository/names/this";
  const std::vector<std::string> keys = {
      "core.fsmonitor",      "core.pager",          "core.editor",         "sequence.editor",
      "diff.external",       "diff.x.textconv",     "diff.x.command",      "filter.y.clean",
      "filter.y.smudge",     "filter.y.process",    "core.sshCommand",     "credential.helper",
      "gpg.program",         "gpg.ssh.program",     "gpg.x509.program",    "gpg.openpgp.program",
      "core.hooksPath",      "core.askPass",        "pager.log"};
  for (const std::string& key : keys) ASSERT_FALSE(git({"config", key, named}, isolated).error) << key;
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"filter.y.required", "true"}, {"log.showSignature", "true"}, {"diff.submodule", "diff"}}) {
    ASSERT_FALSE(git({"config", key, value}, isolated).error) << key;
  }

  auto listing = git(configNamesListing(), isolated);
  ASSERT_FALSE(listing.error) << listing.error.text();
  std::map<std::string, std::string> env = isolated;
  addConfigOverrides(env, readOverrides(listing.value.Stdout));
  const auto seen = [&](const std::string& key) { return git({"config", "--get", key}, env).value.Stdout; };
  for (const std::string& key : keys) EXPECT_NE(seen(key), named + "\n") << key;
  EXPECT_EQ(seen("filter.y.required"), "false\n");
  EXPECT_EQ(seen("log.showSignature"), "false\n");
  EXPECT_NE(seen("diff.submodule"), "diff\n");
  // An empty helper is the one that ends the list of helpers before it.
  EXPECT_EQ(seen("credential.helper"), "\n");
}

TEST(ReadOverridesTest, EachNamedDriverHasEveryProgramOfItsKindOverridden) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string listing;
    overrides want;
  };
  const overrides filterFlt = {{"filter.flt.clean", ""},
                               {"filter.flt.smudge", ""},
                               {"filter.flt.process", ""},
                               {"filter.flt.required", "false"}};
  const std::vector<Case> cases = {
      {"nothing listed", "", {}},
      {"a diff driver, each of its names once", "diff.tc.textconv\0diff.tc.command\0diff.tc.cachetextconv\0"s,
       {{"diff.tc.textconv", ""}, {"diff.tc.command", ""}}},
      {"a filter named by one of its settings", "filter.flt.required\0"s, filterFlt},
      {"the last name without its terminator", "filter.flt.clean"s, filterFlt},
      {"names keep their case, dots, blanks and quotes",
       "filter.On Br.a\"nch.clean\0diff.Wt.v2.textconv\0"s,
       {{"filter.On Br.a\"nch.clean", ""},
        {"filter.On Br.a\"nch.smudge", ""},
        {"filter.On Br.a\"nch.process", ""},
        {"filter.On Br.a\"nch.required", "false"},
        {"diff.Wt.v2.textconv", ""},
        {"diff.Wt.v2.command", ""}}},
      {"signature formats", "gpg.ssh.program\0gpg.x509.program\0gpg.program\0gpg.format\0"s,
       {{"gpg.ssh.program", ""}, {"gpg.x509.program", ""}}},
      {"command pagers", "pager.log\0pager.status\0"s, {{"pager.log", "false"}, {"pager.status", "false"}}},
      {"settings that name no driver", "diff.external\0diff.renames\0filter.x\0pager.a.b\0core.pager\0\0"s, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(beyondFixed(c.listing), c.want) << c.name;
}

TEST(ReadOverridesTest, TheListingAsksForTheSectionsThatNamePrograms) {
  EXPECT_EQ(configNamesListing(), (std::vector<std::string>{"config", "--null", "--name-only", "--get-regexp",
                                                            "^(diff|filter|gpg|pager)\\."}));
}

TEST(WriteOverridesTest, WritesStopOnlyTheMonitorPagerAndEditors) {
  EXPECT_EQ(writeOverrides(), (overrides{{"core.fsmonitor", "false"},
                                         {"core.pager", "cat"},
                                         {"core.editor", ":"},
                                         {"sequence.editor", ":"}}));
}

TEST(AddConfigOverridesTest, OnePairPerOverrideAndTheirCount) {
  std::map<std::string, std::string> env = {{"GIT_TERMINAL_PROMPT", "0"}};
  addConfigOverrides(env, {{"core.fsmonitor", "false"}, {"filter.a b.clean", ""}});
  EXPECT_EQ(env, (std::map<std::string, std::string>{{"GIT_TERMINAL_PROMPT", "0"},
                                                      {"GIT_CONFIG_COUNT", "2"},
                                                      {"GIT_CONFIG_KEY_0", "core.fsmonitor"},
                                                      {"GIT_CONFIG_VALUE_0", "false"},
                                                      {"GIT_CONFIG_KEY_1", "filter.a b.clean"},
                                                      {"GIT_CONFIG_VALUE_1", ""}}));
}

}  // namespace
}  // namespace devtools
