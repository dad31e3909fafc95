// Settings: JSON values under fixed keys with built-in defaults, seeding,
// the rules by which a load configuration may change them, and the public
// settings map.
#include <algorithm>
#include <type_traits>

#include "devtools/core/setting_keys.h"
#include "devtools/core/store.h"
#include "devtools/core/store_rows.h"

namespace devtools {
namespace {

base::Result<std::string> readSettingJSON(sqlite::Database& db, std::string_view key) {
  base::Result<sqlite::Statement> stmt =
      sqlite::Statement::prepare(db, "SELECT \"value_json\" FROM \"developer_setting_records\" WHERE \"key\" = ?");
  if (!stmt.ok()) return stmt.error();
  stmt->bindText(1, key);
  base::Result<bool> row = stmt->step();
  if (!row.ok()) return row.error();
  // No row is reported as an error, not as empty text, so callers can tell a missing setting from
  // a stored one.
  if (!*row) return storeRows::recordNotFound();
  return stmt->text(0);
}

}  // namespace

namespace {

template <typename T>
settingDefault declaredDefault(const settingKey<T>& setting) {
  if constexpr (std::is_same_v<T, std::string_view>) {
    return {std::string(setting.key), base::Json(std::string(setting.fallback))};
  } else if constexpr (std::is_same_v<T, int64_t>) {
    // Integer defaults become floating-point JSON numbers, 350 as 350.0. jsonEquivalent compares
    // encoded text, so the way encodeJson writes such a number decides whether a configured 350
    // matches.
    return {std::string(setting.key), base::Json(static_cast<double>(setting.fallback))};
  } else {
    return {std::string(setting.key), base::Json(setting.fallback)};
  }
}

}  // namespace

// Built on the first call and unchanged afterwards, which lets seed keep pointers into it and
// applyConfig hold a reference.
const std::vector<settingDefault>& builtinSettingDefaults() {
  static const std::vector<settingDefault> defaults = {
      declaredDefault(settings::autoInstallDependencies),
      declaredDefault(settings::allowSystemPackageManager),
      declaredDefault(settings::installOptionalTools),
      declaredDefault(settings::autoChecks),
      declaredDefault(settings::automationMode),
      declaredDefault(settings::notificationPolicy),
      declaredDefault(settings::debounceMS),
      declaredDefault(settings::maxParallelJobs),
      declaredDefault(settings::commandTimeoutSeconds),
      declaredDefault(settings::maxLogBytes),
      declaredDefault(settings::watchFiles),
      {std::string(settings::dependencyPaths), base::Json::object()},
      {std::string(settings::customTasks), base::Json::array()},
  };
  return defaults;
}

// The keys a load configuration may change. dependency_paths and custom_tasks are left out, so
// applyConfig ignores them even when the configuration carries them.
const std::vector<std::string_view>& configurableSettingKeys() {
  static const std::vector<std::string_view> keys = {
      settings::autoInstallDependencies.key, settings::allowSystemPackageManager.key,
      settings::installOptionalTools.key,    settings::autoChecks.key,
      settings::automationMode.key,          settings::notificationPolicy.key,
      settings::debounceMS.key,              settings::maxParallelJobs.key,
      settings::commandTimeoutSeconds.key,   settings::maxLogBytes.key,
      settings::watchFiles.key,
  };
  return keys;
}

// Compares the encoded texts. A value that cannot be encoded equals nothing, not even itself; in
// applyConfig it therefore goes on to setSetting, which returns the encoding error.
bool jsonEquivalent(const base::Json& a, const base::Json& b) {
  base::Result<std::string> left = base::encodeJson(a);
  base::Result<std::string> right = base::encodeJson(b);
  return left.ok() && right.ok() && *left == *right;
}

// Inserts the defaults in byte order of their keys, auto_checks before auto_install_dependencies,
// whatever their order in the list. Rows already present keep their values, so seeding again does
// not reset a stored setting. The first failure ends the run.
base::Error developerStore::seed() {
  std::vector<const settingDefault*> ordered;
  for (const settingDefault& entry : builtinSettingDefaults()) ordered.push_back(&entry);
  std::sort(ordered.begin(), ordered.end(), [](const settingDefault* a, const settingDefault* b) {
    return a->key < b->key;  // char_traits<char> compares bytes unsigned
  });
  for (const settingDefault* entry : ordered) {
    if (base::Error err = setSettingIfMissing(entry->key, entry->value)) return err;
  }
  return {};
}

namespace {

// One statement, so no other writer can slip in between look-up and write;
// `onConflict` decides what an existing row gets.
base::Error insertSetting(developerStore& store, std::string_view key, const base::Json& value,
                          std::string_view onConflict) {
  // Encoding comes first, so a value that cannot be encoded fails before the database is touched.
  base::Result<std::string> json = base::encodeJson(value);
  if (!json.ok()) return json.error();
  return store.withConnection([&](sqlite::Database& db) -> base::Error {
    // onConflict becomes part of the SQL text, so it must be a fixed clause like the two passed
    // below; key and value go in as bound parameters.
    base::Result<sqlite::Statement> stmt = sqlite::Statement::prepare(
        db, "INSERT INTO \"developer_setting_records\" (\"key\", \"value_json\", \"updated_at\") VALUES (?, ?, ?) "
            "ON CONFLICT (\"key\") " + std::string(onConflict));
    if (!stmt.ok()) return stmt.error();
    stmt->bindText(1, key).bindText(2, *json);
    storeRows::bindTime(*stmt, 3, base::Time::now());
    return stmt->run();
  });
}

}  // namespace

// Inserts or overwrites. In the conflict clause, excluded is the row the insert would have added,
// so updated_at moves forward even when the value is the same.
base::Error developerStore::setSetting(std::string_view key, const base::Json& value) {
  return insertSetting(*this, key, value,
                       "DO UPDATE SET \"value_json\" = excluded.\"value_json\", \"updated_at\" = excluded.\"updated_at\"");
}

// An existing row is a success too, so the result does not tell whether anything was written.
base::Error developerStore::setSettingIfMissing(std::string_view key, const base::Json& value) {
  return insertSetting(*this, key, value, "DO NOTHING");
}

base::Result<base::Json> developerStore::settingValue(std::string_view key) {
  // A starting value for the lambda to replace; it is not read when err is set.
  base::Result<std::string> json = storeRows::recordNotFound();
  base::Error err = withConnection([&](sqlite::Database& db) -> base::Error {
    json = readSettingJSON(db, key);
    return json.error();
  });
  if (err) return err;
  return base::parseJson(*json);
}

// A configuration that is not an object changes nothing and still succeeds. Keys are taken from
// the configurable list, not from the configuration, so unknown names are passed over without an
// error.
base::Error developerStore::applyConfig(const base::Json& config) {
  if (!config.is_object()) return {};
  const std::vector<settingDefault>& defaults = builtinSettingDefaults();
  for (std::string_view key : configurableSettingKeys()) {
    auto found = config.find(key);
    // An explicit null means the same as leaving the key out; it neither clears nor resets the
    // stored value.
    if (found == config.end() || found->is_null()) continue;
    const base::Json& value = *found;
    auto fallback = std::find_if(defaults.begin(), defaults.end(), [&](const settingDefault& d) { return d.key == key; });
    // With auto_checks, whose default is true: if false is stored, a configured true is skipped
    // and false stays. A configured false differs from the default and is written whatever is
    // stored.
    if (fallback != defaults.end() && jsonEquivalent(value, fallback->value)) {
      // Repeating the default must not undo a change the user stored.
      base::Result<base::Json> stored = settingValue(key);
      // When the row is missing or unreadable there is no stored change to protect, so the write
      // below goes ahead.
      if (stored.ok() && !jsonEquivalent(*stored, fallback->value)) continue;
    }
    if (base::Error err = setSetting(key, value)) return err;
  }
  return {};
}

// Collects the raw texts first and parses them once the query is done. One row that is not valid
// JSON fails the whole map, unlike the single-key readers, which fall back to a default.
base::Result<base::Json> developerStore::publicSettings() {
  std::vector<std::pair<std::string, std::string>> rows;
  base::Error err = withConnection([&](sqlite::Database& db) -> base::Error {
    base::Result<sqlite::Statement> stmt = sqlite::Statement::prepare(
        db, "SELECT \"key\", \"value_json\" FROM \"developer_setting_records\" ORDER BY \"key\" ASC");
    if (!stmt.ok()) return stmt.error();
    for (;;) {
      base::Result<bool> row = stmt->step();
      if (!row.ok()) return row.error();
      if (!*row) return {};
      // The texts are copied into owned strings because they are used after the statement is gone.
      rows.emplace_back(stmt->text(0), stmt->text(1));
    }
  });
  if (err) return err;
  base::Json settings = base::Json::object();
  for (const auto& [key, json] : rows) {
    base::Result<base::Json> value = base::parseJson(json);
    if (!value.ok()) return value.error();
    settings[key] = std::move(*value);
  }
  // Set after the rows, so a stored setting named database_path or data_dir cannot replace the
  // store's real paths in the result.
  settings["database_path"] = dbPath_;
  settings["data_dir"] = dataDir_;
  return settings;
}

}  // namespace devtools
