// The tools that show and change the application itself: devtools_info
// reports versions, settings, toolchains, the workspace and the automatic
// installation; configure_workspace validates and stores settings and
// applies those with a live effect (post-edit hooks, the watcher) at once.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/json.h"
#include "devtools/automation/edit_automation.h"
#include "devtools/core/services.h"
#include "devtools/core/tool_spec.h"

namespace devtools {

inline constexpr std::string_view applicationName = "Developer Tools";
inline constexpr std::string_view applicationVersion = "0.1.0";

// What the information tools show of features beside them, handed in by
// the composition root.
struct informationExtensions {
  // The running toolchain installation's snapshot with its log, or
  // {"status": "idle"}.
  std::function<base::Json(const loadedState&)> installationState;
};

std::vector<toolSpec> informationTools(std::shared_ptr<developerServices> services,
                                       std::shared_ptr<editAutomation> automation, informationExtensions extensions);

// The languages the application knows how to work with, in the order shown.
const std::vector<std::string>& supportedLanguages();

}  // namespace devtools
