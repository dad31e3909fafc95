// The system package managers the installer knows: finding the one this
// machine has, and installing a catalogue entry's package with it.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "devtools/core/job_state.h"
#include "devtools/dependencies/dependency_catalog.h"

namespace devtools {

struct packageManager {
  std::string name;  // the catalogue's key for its packages ("apt", "brew", ...); empty when none was found
  std::string path;  // the executable; empty when none was found
};

// The first of brew, apt-get, dnf, pacman and zypper on the search path.
// The catalogue knows apt-get's packages as "apt".
packageManager detectPackageManager();

// The catalogue's name for a package manager program ("apt-get" is "apt").
std::string packageManagerName(const std::string& program);

// The arguments that install `package` without questions, or "unsupported
// package manager <name>".
base::Result<std::vector<std::string>> packageInstallArguments(const std::string& manager, const std::string& package);

// Installs the entry's package with the manager (one hour at most). Anyone
// but root goes through "sudo -n" when sudo is there, except with Homebrew,
// which refuses to run as root.
base::Error installSystemDependency(const base::ContextPtr& ctx, jobState& job, const packageManager& manager,
                                    const dependencySpec& entry);
// The same with the effective user's root-ness given rather than asked.
base::Error installSystemDependency(const base::ContextPtr& ctx, jobState& job, const packageManager& manager,
                                    const dependencySpec& entry, bool runningAsRoot);

}  // namespace devtools
