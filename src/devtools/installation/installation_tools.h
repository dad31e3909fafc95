// The installation feature's tool: install_app.
#pragma once

#include <memory>
#include <vector>

#include "devtools/core/services.h"
#include "devtools/core/tool_spec.h"
#include "devtools/installation/dependency_installer.h"

namespace devtools {

// The tools over the one installer the application shares with its
// automatic installation and devtools_info.
std::vector<toolSpec> installationTools(std::shared_ptr<developerServices> services,
                                        std::shared_ptr<dependencyInstaller> installer);

}  // namespace devtools
