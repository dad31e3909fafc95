// Settings: writes, the load configuration's rules, the public map and the
// typed readers' fallbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "devtools/core/store.h"
#include "store_fixture.h"

namespace devtools {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using base::Json;
using storetest::openStore;
using storetest::queryRows;
using storetest::rawConnection;
using storetest::TempDir;

// These tests drive a settings store opened on a real database in a temporary directory. Values go
// in through setSetting, setSettingIfMissing or applyConfig, and the tests then check the stored
// JSON text over a second, raw connection or read it back through publicSettings and the typed
// readers. Write calls return an error object that is true on failure, so ASSERT_FALSE around a
// write means it succeeded. Several expectations rest on the default rows already present in a
// newly opened store.
class SettingsTest : public ::testing::Test {
 protected:
  // A fatal assertion here makes GoogleTest skip the test body, so the tests can use store_
  // without checking it again.
  void SetUp() override {
    store_ = openStore(tmp_.path());
    ASSERT_TRUE(store_);
  }

  // The stored JSON text of one setting, "" when the row is missing.
  std::string storedJSON(const std::string& key) {
    // A separate connection shows what really reached the database, not what the store would
    // answer. The "" for a missing row cannot be confused with a stored empty string, whose JSON
    // text is two quote characters.
    sqlite::Database db = rawConnection(store_->dbPath());
    Rows rows = queryRows(db, "SELECT value_json FROM developer_setting_records WHERE key = ?", {key});
    return rows.empty() ? "" : rows[0][0];
  }

  // Members are destroyed in reverse order, so store_ lets go of its database before tmp_ is
  // destroyed. Keep this order.
  TempDir tmp_;
  std::shared_ptr<developerStore> store_;
};

// Follows one row through a reopen and four configs. A config value equal to the default is
// skipped when the row holds something else, since it can't be told apart from a setting nobody
// chose.
TEST_F(SettingsTest, ReopenKeepsUserValueAndDefaultRepeatsNeverUndoIt) {
  ASSERT_FALSE(store_->setSetting("debounce_ms", 500.0));
  ASSERT_FALSE(store_->close());
  // Opening the store again must leave existing rows alone, or the default 350 would replace the
  // 500 here.
  store_ = openStore(tmp_.path());
  ASSERT_TRUE(store_);
  EXPECT_EQ(storedJSON("debounce_ms"), "500");

  // 350 is the default: it does not overwrite the user's 500.
  ASSERT_FALSE(store_->applyConfig(Json{{"debounce_ms", 350.0}}));
  EXPECT_EQ(storedJSON("debounce_ms"), "500");
  // The same number written as an integer is the same JSON text.
  ASSERT_FALSE(store_->applyConfig(Json{{"debounce_ms", 350}}));
  EXPECT_EQ(storedJSON("debounce_ms"), "500");
  // A different value is written.
  ASSERT_FALSE(store_->applyConfig(Json{{"debounce_ms", 200.0}}));
  EXPECT_EQ(storedJSON("debounce_ms"), "200");
  // The text "350" is not the default number; it is written unchanged.
  ASSERT_FALSE(store_->applyConfig(Json{{"debounce_ms", "350"}}));
  EXPECT_EQ(storedJSON("debounce_ms"), "\"350\"");
  // The fallback is 1, so 350 can only come from parsing the stored text as an integer.
  EXPECT_EQ(intSetting(store_, "debounce_ms", 1), 350);
}

TEST_F(SettingsTest, DefaultInConfigRestoresAnUnreadableOrDefaultRow) {
  // A stored row equal to the default is simply rewritten (same value).
  ASSERT_FALSE(store_->applyConfig(Json{{"max_parallel_jobs", 4.0}}));
  EXPECT_EQ(storedJSON("max_parallel_jobs"), "4");
  // A row that cannot be read counts as "not changed by the user".
  {
    // The inner scope closes this connection before the store writes to the same row.
    sqlite::Database db = rawConnection(store_->dbPath());
    storetest::execOrFail(db, "UPDATE developer_setting_records SET value_json = 'not json' WHERE key = 'max_parallel_jobs'");
  }
  // The default is written this time. If an unreadable row counted as a user's choice, the rule
  // that skips defaults would leave it broken.
  ASSERT_FALSE(store_->applyConfig(Json{{"max_parallel_jobs", 4.0}}));
  EXPECT_EQ(storedJSON("max_parallel_jobs"), "4");
}

TEST_F(SettingsTest, ApplyConfigTakesOnlyTheElevenKeys) {
  Json config = {
      {"auto_checks", "no"},
      {"automation_mode", "blocking"},
      {"watch_files", true},
      {"notification_policy", nullptr},  // null is skipped
      {"dependency_paths", {{"go", "/opt/go/bin/go"}}},
      {"custom_tasks", Json::array({"x"})},
      {"unknown_key", 1.0},
      {"data_dir", "/elsewhere"},
  };
  // Keys that are not accepted are ignored without an error, so the call succeeds even though part
  // of the config has no effect.
  ASSERT_FALSE(store_->applyConfig(config));
  EXPECT_EQ(storedJSON("auto_checks"), "\"no\"");
  // The text is stored as given and only judged on reading: both calls return their own fallback,
  // true and then false.
  EXPECT_TRUE(boolSetting(store_, "auto_checks", true));  // "no" is not a truth word
  EXPECT_FALSE(boolSetting(store_, "auto_checks", false));
  EXPECT_EQ(storedJSON("automation_mode"), "\"blocking\"");
  EXPECT_EQ(storedJSON("watch_files"), "true");
  EXPECT_EQ(storedJSON("notification_policy"), "\"changes\"");
  // This key and custom_tasks were given values in the config, yet their rows keep the empty
  // defaults: applyConfig does not take them.
  EXPECT_EQ(storedJSON("dependency_paths"), "{}");
  EXPECT_EQ(storedJSON("custom_tasks"), "[]");
  EXPECT_EQ(storedJSON("unknown_key"), "");

  // Not an object: nothing to apply.
  EXPECT_FALSE(store_->applyConfig(Json::array({1, 2})));
  EXPECT_FALSE(store_->applyConfig(Json()));
}

TEST_F(SettingsTest, ApplyConfigStopsAtTheFirstWriteError) {
  Json config = {
      {"auto_install_dependencies", false},  // first in order: written
      {"auto_checks", std::numeric_limits<double>::quiet_NaN()},
      {"watch_files", true},  // after the failure: never reached
  };
  // The expected rows are those of a partial apply with no rollback. The order is not alphabetical
  // either: auto_checks sorts before auto_install_dependencies, so a sorted walk would fail before
  // reaching the latter.
  base::Error err = store_->applyConfig(config);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "json: unsupported value: NaN");
  EXPECT_EQ(storedJSON("auto_install_dependencies"), "false");
  EXPECT_EQ(storedJSON("auto_checks"), "true");
  EXPECT_EQ(storedJSON("watch_files"), "false");
}

TEST_F(SettingsTest, WritesEncodeCanonicallyAndIfMissingNeverOverwrites) {
  // Canonical text has sorted keys, whole numbers without exponent or decimal point, and <, > and
  // & escaped. So b before a becomes a before b, and 1e6 becomes 1000000.
  ASSERT_FALSE(store_->setSetting("custom_tasks", Json::array({{{"b", "<&>"}, {"a", 1e6}}})));
  EXPECT_EQ(storedJSON("custom_tasks"), R"([{"a":1000000,"b":"\u003c\u0026\u003e"}])");

  // An existing row is not an error: the call succeeds and changes nothing.
  ASSERT_FALSE(store_->setSettingIfMissing("custom_tasks", Json::array()));
  EXPECT_EQ(storedJSON("custom_tasks"), R"([{"a":1000000,"b":"\u003c\u0026\u003e"}])");
  ASSERT_FALSE(store_->setSettingIfMissing("brand_new", "v"));
  EXPECT_EQ(storedJSON("brand_new"), "\"v\"");

  // JSON has no infinity or NaN, so encoding fails and no row may be left behind, whichever of the
  // two write methods is used.
  base::Error err = store_->setSetting("bad", std::numeric_limits<double>::infinity());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "json: unsupported value: +Inf");
  EXPECT_EQ(storedJSON("bad"), "");
  EXPECT_TRUE(store_->setSettingIfMissing("bad", std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(storedJSON("bad"), "");

  auto missing = store_->settingValue("nothing_here");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(base::ErrorKind::notFound));
  EXPECT_EQ(missing.error().text(), "record not found");

  auto value = store_->settingValue("custom_tasks");
  ASSERT_TRUE(value.ok());
  // The row holds 1000000 with no decimal point, so the type comes from the decoding and not from
  // the text.
  EXPECT_TRUE((*value)[0]["a"].is_number_float());  // numbers decode as doubles
}

TEST_F(SettingsTest, SetSettingUpdatesTheTime) {
  sqlite::Database db = rawConnection(store_->dbPath());
  // Backdates every row, so that a timestamp left from opening the store cannot pass the check
  // below.
  storetest::execOrFail(db, "UPDATE developer_setting_records SET updated_at = '2001-01-01 00:00:00+00:00'");
  const base::Time before = base::Time::now();
  ASSERT_FALSE(store_->setSetting("watch_files", true));
  Rows rows = queryRows(db, "SELECT updated_at FROM developer_setting_records WHERE key = 'watch_files'");
  auto updated = base::parseDatabaseTime(rows.at(0).at(0));
  ASSERT_TRUE(updated.ok());
  // Equality is allowed because two clock readings can coincide. The stored text must also keep
  // fractions of a second: cut to whole seconds, it could fall before the earlier reading.
  EXPECT_GE(*updated, before);
}

TEST_F(SettingsTest, PublicSettingsAddsPathsOverRowsOfThoseNames) {
  ASSERT_FALSE(store_->setSetting("data_dir", "/fake"));
  auto settings = store_->publicSettings();
  ASSERT_TRUE(settings.ok()) << settings.error().text();
  // 13 setting rows plus the two paths. The data_dir row written above adds nothing, because the
  // real path replaces it under the same key.
  EXPECT_EQ(settings->size(), 13u + 2u);
  EXPECT_EQ((*settings)["data_dir"], tmp_.path());
  EXPECT_EQ((*settings)["database_path"], tmp_.path() + "/developer-tools.db");
  EXPECT_EQ((*settings)["debounce_ms"], 350.0);
  EXPECT_EQ((*settings)["dependency_paths"], Json::object());

  {
    sqlite::Database db = rawConnection(store_->dbPath());
    storetest::execOrFail(db, "DELETE FROM developer_setting_records");
  }
  // With no rows left, the map holds just the two paths: they come from the store itself, and
  // defaults are not filled in on reading.
  settings = store_->publicSettings();
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(*settings, (Json{{"data_dir", tmp_.path()}, {"database_path", tmp_.path() + "/developer-tools.db"}}));

  {
    sqlite::Database db = rawConnection(store_->dbPath());
    storetest::execOrFail(db, "INSERT INTO developer_setting_records VALUES ('broken', '{', '2001-01-01')");
  }
  // One unreadable row fails the whole map, whereas the typed readers fall back to their default
  // for such a row.
  EXPECT_FALSE(store_->publicSettings().ok());
}

TEST(JsonEquivalentTest, ComparesCanonicalText) {
  EXPECT_TRUE(jsonEquivalent(Json(350), Json(350.0)));
  EXPECT_FALSE(jsonEquivalent(Json(350.0), Json("350")));
  // Key order and 1 against 1.0 vanish in canonical text, so both sides give the same string.
  EXPECT_TRUE(jsonEquivalent(Json::parse(R"({"b":1,"a":[true,null]})"), Json::parse(R"({"a":[true,null],"b":1.0})")));
  EXPECT_FALSE(jsonEquivalent(Json(true), Json(1.0)));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN cannot be encoded, so there is no text to compare and the answer is false even for the
  // same value.
  EXPECT_FALSE(jsonEquivalent(Json(nan), Json(nan)));
}

// A stored value (as raw JSON text, "" for no row) and what each reader makes
// of it with the given defaults.
struct ReaderCase {
  const char* stored;
  // Numbers are cut toward zero (-2.9 gives -2) and limited to the int64 range (1e300 gives the
  // maximum). A string must be a whole integer that fits: "+12" gives 12, while "12.5", " 12" and
  // twenty nines give 7.
  int64_t asInt;     // default 7
  bool asBool;       // default true (and false: see the flip check)
  // Text is trimmed, and the default replaces blank, null, "<nil>" or unreadable values. Large
  // numbers use an exponent, so 1000000 reads as 1e+06.
  const char* asString;  // default "dflt"
  // True when the value is no flag and the reader returns whatever default it is given. The string
  // "1" is a flag, but the number 1 is not.
  bool boolIsDefault;
};

TEST_F(SettingsTest, TypedReadersAndTheirFallbacks) {
  const ReaderCase cases[] = {
      {"2.9", 2, true, "2.9", true},
      {"-2.9", -2, true, "-2.9", true},
      {"350", 350, true, "350", true},
      {"1000000", 1000000, true, "1e+06", true},
      {"1e300", std::numeric_limits<int64_t>::max(), true, "1e+300", true},
      {"\"12\"", 12, true, "12", true},
      {"\"+12\"", 12, true, "+12", true},
      {"\"-12\"", -12, true, "-12", true},
      {"\"12.5\"", 7, true, "12.5", true},
      {"\" 12\"", 7, true, "12", true},
      {"\"99999999999999999999\"", 7, true, "99999999999999999999", true},
      {"\"\"", 7, true, "dflt", true},
      {"\"   \"", 7, true, "dflt", true},
      {"\"  padded \\n\"", 7, true, "padded", true},
      {"\"no\"", 7, true, "no", true},
      {"\"yes\"", 7, true, "yes", true},
      {"true", 7, true, "true", false},
      {"false", 7, false, "false", false},
      {"\"t\"", 7, true, "t", false},
      {"\"True\"", 7, true, "True", false},
      {"\"FALSE\"", 7, false, "FALSE", false},
      {"\"0\"", 0, false, "0", false},
      {"\"1\"", 1, true, "1", false},
      {"1", 1, true, "1", true},
      {"null", 7, true, "dflt", true},
      {"\"<nil>\"", 7, true, "dflt", true},
      {"[]", 7, true, "[]", true},
      {"{}", 7, true, "map[]", true},
      {"{\"b\":[1,\"x\"],\"a\":null}", 7, true, "map[a:<nil> b:[1 x]]", true},
      {"not json", 7, true, "dflt", true},
      {"", 7, true, "dflt", true},
  };
  sqlite::Database db = rawConnection(store_->dbPath());
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(std::string("stored: ") + c.stored);
    // Removes the previous case's row, which would break the next insert and make the "" case read
    // an old value.
    storetest::execOrFail(db, "DELETE FROM developer_setting_records WHERE key = 'probe'");
    if (*c.stored != '\0') {
      auto insert = sqlite::Statement::prepare(
          db, "INSERT INTO developer_setting_records VALUES ('probe', ?, '2025-01-01 00:00:00+00:00')");
      ASSERT_TRUE(insert.ok());
      insert->bindText(1, c.stored);
      ASSERT_FALSE(insert->run());
    }
    EXPECT_EQ(intSetting(store_, "probe", 7), c.asInt);
    EXPECT_EQ(boolSetting(store_, "probe", true), c.asBool);
    // A value that falls back follows the default; a real flag does not.
    EXPECT_EQ(boolSetting(store_, "probe", false), c.boolIsDefault ? false : c.asBool);
    EXPECT_EQ(stringSetting(store_, "probe", "dflt"), c.asString);
  }

  // No store at all.
  EXPECT_EQ(intSetting(nullptr, "debounce_ms", 350), 350);
  EXPECT_FALSE(boolSetting(nullptr, "auto_checks", false));
  EXPECT_EQ(stringSetting(nullptr, "automation_mode", "background"), "background");
  // Seeded defaults read through the readers.
  EXPECT_EQ(intSetting(store_, "max_log_bytes", 0), 1048576);
  // Each fallback in this group differs from the seeded value, so a reader that missed the row
  // would be noticed.
  EXPECT_TRUE(boolSetting(store_, "auto_checks", false));
  EXPECT_EQ(stringSetting(store_, "notification_policy", ""), "changes");
}

}  // namespace
}  // namespace devtools
