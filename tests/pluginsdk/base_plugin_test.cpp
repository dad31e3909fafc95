// The base plug-in: id and configuration storage.
#include "pluginsdk/base_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pluginsdk {
namespace {

// Takes the value without checking for an error, so it is only for text known to be valid JSON.
base::Json parse(const std::string& text) { return *base::parseJson(text); }

TEST(BasePluginTest, LoadStoresACopyOfTheConfiguration) {
  BasePlugin plugin("developer-tools");
  EXPECT_EQ(plugin.PluginID(), "developer-tools");
  EXPECT_EQ(plugin.Config(), base::Json::object());

  base::Json config = parse(R"({"workspace":"/src","limits":{"jobs":2}})");
  ASSERT_FALSE(plugin.OnLoad(base::background(), config));
  // Changes the caller's object after loading; the plug-in must have kept its own copy. The copy
  // handed out by Config() is tested the same way below.
  config["workspace"] = "/other";
  EXPECT_EQ(plugin.Config(), parse(R"({"workspace":"/src","limits":{"jobs":2}})"));

  base::Json copy = plugin.Config();
  copy["added"] = true;
  EXPECT_FALSE(plugin.Config().contains("added"));

  ASSERT_FALSE(plugin.OnUnload(base::background()));
  // Unloading does not clear the configuration.
  EXPECT_EQ(plugin.Config()["workspace"], "/src");
}

TEST(BasePluginTest, AnythingButAnObjectIsStoredAsAnEmptyObject) {
  for (const std::string text : {"null", "[1,2]", "\"x\"", "3", "true"}) {
    BasePlugin plugin;
    // Stored first so that an empty object afterwards proves a replacement rather than the initial
    // state.
    plugin.SetConfig(parse(R"({"kept":false})"));
    plugin.SetConfig(parse(text));
    EXPECT_EQ(plugin.Config(), base::Json::object()) << text;
  }
}

TEST(BasePluginTest, IdIsPublicAndReadByPluginID) {
  BasePlugin plugin;
  EXPECT_EQ(plugin.PluginID(), "");
  plugin.ID = "p1";
  // Reads through the interface what was written straight to the member.
  Plugin& asPlugin = plugin;
  EXPECT_EQ(asPlugin.PluginID(), "p1");
}

TEST(BasePluginTest, ReadersSeeWholeConfigurationsWhileItIsReplaced) {
  BasePlugin plugin("p");
  const base::Json first = parse(R"({"generation":1,"name":"first"})");
  // Differs from the first in every value and has a key more, so a mixture of the two equals
  // neither.
  const base::Json second = parse(R"({"generation":2,"name":"second","extra":[1,2,3]})");
  plugin.SetConfig(first);
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        base::Json seen = plugin.Config();
        if (seen != first && seen != second) ++torn;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    // Alternates between the two ways of storing. The last round, 1999, is odd, so the first
    // configuration is the one left at the end.
    if (i % 2 == 0) {
      plugin.SetConfig(second);
    } else {
      EXPECT_FALSE(plugin.OnLoad(base::background(), first));
    }
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(plugin.Config(), first);
}

}  // namespace
}  // namespace pluginsdk
