// devtools_info and configure_workspace over the edit automation and a
// recording host.
#include <gtest/gtest.h>

#include "devtools/automation/automation_fixture.h"
#include "devtools/information/information_tools.h"

namespace automationtest {
namespace {

// Calls devtools_info and configure_workspace by name on an automation harness and checks both the
// replies and what ends up in the store. A test starts with loadOnly, which leaves no workspace
// open, or with loadWithWorkspace, which goes through the base fixture's load. Either way
// offerInformation adds the two tools, and it needs app_ to exist already because it reads the
// services and the automation from it. storedSetting reads the store directly, so a test can tell
// what was written from what was merely reported.
class informationToolsTest : public automationTest {
 protected:
  // Loads without opening a workspace.
  void loadOnly(base::Json config = base::Json::object()) {
    // A data_dir passed in by the caller is overwritten, so the store lands where the tests look
    // for it.
    config["data_dir"] = data_;
    app_ = std::make_shared<automationHarness>();
    offerInformation();
    ASSERT_FALSE(app_->OnLoad(base::background(), config));
  }
  void loadWithWorkspace(base::Json config = base::Json::object()) {
    load(std::move(config));
    offerInformation();
  }
  // The installation state is a fixed idle object, so devtools_info can be checked for passing it
  // on unchanged, with no installer involved.
  void offerInformation() {
    devtools::informationExtensions extensions;
    extensions.installationState = [](const devtools::loadedState&) {
      return base::Json::object({{"status", "idle"}});
    };
    app_->offer(devtools::informationTools(app_->services(), app_->automation, extensions));
  }
  // Needs a load first, since the store is dereferenced unchecked. A setting that cannot be read
  // comes back as the string "<missing>", which makes a comparison with a number or a boolean fail
  // instead of throwing.
  base::Json storedSetting(const std::string& key) {
    auto value = (*app_->currentStore())->settingValue(key);
    return value.ok() ? *value : base::Json("<missing>");
  }
};

TEST_F(informationToolsTest, InfoReportsTheApplicationWithAndWithoutAWorkspace) {
  write("go.mod", "module example.com/m\n\ngo 1.19\n");
  loadOnly();
  base::Json info = call("devtools_info", base::Json::object());
  ASSERT_FALSE(info.contains("error")) << info.dump();
  EXPECT_EQ(info["application"], "Developer Tools");
  EXPECT_EQ(info["version"], "0.1.0");
  EXPECT_EQ(info["data_dir"], data_);
  EXPECT_EQ(info["database_path"], data_ + "/developer-tools.db");
  // The load was given no debounce_ms, so 350 is the value that applies without one.
  EXPECT_EQ(info["settings"]["debounce_ms"], 350.0);
  EXPECT_EQ(info["supported_languages"].size(), 14u);
  // Index 13 is the last of the 14, which pins the end of the list as well as its length.
  EXPECT_EQ(info["supported_languages"][13], "terraform");
  EXPECT_FALSE(info.contains("workspace"));
  EXPECT_EQ(info["dependency_install"], base::Json::object({{"status", "idle"}}));
  std::vector<std::string> names;
  for (const auto& record : info["dependencies"]) names.push_back(record["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"git", "rg"}));  // no workspace: only what every project wants

  ASSERT_FALSE(call("open_workspace", base::Json::object({{"root", root_}})).contains("error"));
  info = call("devtools_info", base::Json::object());
  EXPECT_EQ(info["workspace"]["root"], root_);
  names.clear();
  for (const auto& record : info["dependencies"]) names.push_back(record["name"].get<std::string>());
  // Only membership is checked, so the list may hold other programs that a Go project wants.
  EXPECT_NE(std::find(names.begin(), names.end(), "go"), names.end());
}

TEST_F(informationToolsTest, BadSettingsAreRefusedBeforeAnythingIsWritten) {
  loadWithWorkspace();
  // Several cases pair the bad setting with a valid debounce_ms of 100. Were settings written one
  // by one as they are checked, that 100 would reach the store before the refusal.
  struct {
    base::Json args;
    std::string error;
  } cases[] = {
      {base::Json::object(), "settings must be a non-empty object"},
      {base::Json::object({{"settings", base::Json::object()}}), "settings must be a non-empty object"},
      {base::Json::object({{"settings", "{\"debounce_ms\": 100}"}}), "settings must be a non-empty object"},
      {base::Json::object({{"settings", base::Json::object({{"debounce_ms", 100}, {"foo\n", 1}})}}),
       R"(unknown setting "foo\n")"},
      {base::Json::object({{"settings", base::Json::object({{"dependency_paths", base::Json::object()}})}}),
       R"(unknown setting "dependency_paths")"},
      {base::Json::object({{"settings", base::Json::object({{"debounce_ms", 100}, {"automation_mode", "fast"}})}}),
       "automation_mode must be background or blocking"},
      {base::Json::object({{"settings", base::Json::object({{"debounce_ms", 100}, {"automation_mode", nullptr}})}}),
       "automation_mode must be background or blocking"},
      {base::Json::object({{"settings", base::Json::object({{"debounce_ms", 100}, {"notification_policy", 1}})}}),
       "notification_policy must be changes, always, or problems"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("configure_workspace", c.args)["error"], c.error) << c.args.dump();
    // Still 350 after each refusal; a 100 here would mean that part of a refused call was kept.
    EXPECT_EQ(storedSetting("debounce_ms"), 350.0) << c.args.dump();
  }
}

TEST_F(informationToolsTest, SettingsAreStoredAndTheLiveOnesApplyAtOnce) {
  write("go.mod", "module example.com/m\n\ngo 1.19\n");
  loadWithWorkspace();
  base::Json changed = call("configure_workspace",
                            base::Json::object({{"settings", base::Json::object({{"automation_mode", "blocking"},
                                                                                 {"max_parallel_jobs", 8},
                                                                                 {"debounce_ms", "abc"}})}}));
  ASSERT_FALSE(changed.contains("error")) << changed.dump();
  EXPECT_EQ(changed["settings"]["max_parallel_jobs"], 8.0);
  EXPECT_EQ(changed["settings"]["debounce_ms"], "abc");  // stored as given; readers fall back
  // The store holds "abc", but the hooks need a number and go on with 350.
  EXPECT_EQ(changed["hooks"]["debounce_ms"], 350.0);
  EXPECT_EQ(changed["hooks"]["mode"], "blocking");
  for (const auto& [id, entry] : app_->services()->hooks()) EXPECT_FALSE(entry.definition.Async) << id;
  // The job limit is the load's.
  EXPECT_EQ((*app_->currentJobManager())->limit(), 4);

  base::Json watching = call("configure_workspace", base::Json::object({{"settings", base::Json::object({{"watch_files", true}})}}));
  EXPECT_EQ(watching["hooks"]["watching"], true);
  base::Json off = call("configure_workspace",
                        base::Json::object({{"settings", base::Json::object({{"watch_files", false}, {"auto_checks", false}})}}));
  EXPECT_EQ(off["hooks"]["watching"], false);
  // With neither watching nor automatic checks there are no hooks: the reply holds null, not an
  // empty array, and the host has none left either.
  EXPECT_TRUE(off["hooks"]["registered_hooks"].is_null());
  EXPECT_TRUE(app_->services()->hostHooks().empty());
}

TEST_F(informationToolsTest, WithoutAWorkspaceSettingsAreStoredAndHooksNeedOne) {
  loadOnly();
  base::Json watch = call("configure_workspace", base::Json::object({{"settings", base::Json::object({{"watch_files", true}})}}));
  // The call succeeds and the wish is stored, but with no workspace there is nothing to watch yet.
  EXPECT_EQ(watch["hooks"]["watching"], false);
  EXPECT_EQ(storedSetting("watch_files"), true);
  base::Json checks = call("configure_workspace", base::Json::object({{"settings", base::Json::object({{"auto_checks", true}})}}));
  EXPECT_EQ(checks["error"], "no workspace is open; call open_workspace with the project root");
  // The setting is written before the hooks are set up, so it stays stored although the call
  // answered with an error.
  EXPECT_EQ(storedSetting("auto_checks"), true);
}

}  // namespace
}  // namespace automationtest
