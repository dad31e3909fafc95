// Every setting the application reads, each with its key, its type and its
// built-in default declared once here: seeding, the settings tools and every
// reader take them from this list, so a default is never restated at a call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace devtools {

class developerStore;

template <typename T>
struct settingKey {
  std::string_view key;
  T fallback;
};

namespace settings {
inline constexpr settingKey<bool> autoInstallDependencies{"auto_install_dependencies", true};
inline constexpr settingKey<bool> allowSystemPackageManager{"allow_system_package_manager", true};
inline constexpr settingKey<bool> installOptionalTools{"install_optional_tools", true};
inline constexpr settingKey<bool> autoChecks{"auto_checks", true};
inline constexpr settingKey<std::string_view> automationMode{"automation_mode", "background"};
inline constexpr settingKey<std::string_view> notificationPolicy{"notification_policy", "changes"};
inline constexpr settingKey<int64_t> debounceMS{"debounce_ms", 350};
inline constexpr settingKey<int64_t> maxParallelJobs{"max_parallel_jobs", 4};
inline constexpr settingKey<int64_t> commandTimeoutSeconds{"command_timeout_seconds", 1200};
inline constexpr settingKey<int64_t> maxLogBytes{"max_log_bytes", 1048576};
inline constexpr settingKey<bool> watchFiles{"watch_files", false};
// Structured settings, read whole: an object of dependency name to
// executable path, and a list of custom task records. Their defaults are
// the empty object and the empty list.
inline constexpr std::string_view dependencyPaths = "dependency_paths";
inline constexpr std::string_view customTasks = "custom_tasks";
}  // namespace settings

// The typed readers over a declared key (see intSetting and friends in
// store.h for the forms each accepts); they never fail.
bool readSetting(developerStore* store, const settingKey<bool>& setting);
int64_t readSetting(developerStore* store, const settingKey<int64_t>& setting);
std::string readSetting(developerStore* store, const settingKey<std::string_view>& setting);

template <typename T>
auto readSetting(const std::shared_ptr<developerStore>& store, const settingKey<T>& setting) {
  return readSetting(store.get(), setting);
}

}  // namespace devtools
