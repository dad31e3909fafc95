// Package manager detection and the system installation of one dependency.
#include "devtools/installation/package_managers.h"

#include <unistd.h>

#include <chrono>
#include <map>

#include "devtools/core/child_process.h"
#include "devtools/core/command_runner.h"

namespace devtools {
namespace {

// A package manager may compile or download for a long time.
constexpr std::chrono::seconds systemInstallTimeout{3600};

constexpr std::string_view getSuffix = "-get";

}  // namespace

std::string packageManagerName(const std::string& program) {
  if (program.size() >= 4 && program.ends_with(getSuffix)) return program.substr(0, program.size() - getSuffix.size());
  return program;
}

packageManager detectPackageManager() {
  for (const char* program : {"brew", "apt-get", "dnf", "pacman", "zypper"}) {
    if (auto path = lookPath(program); path.ok()) return {packageManagerName(program), *path};
  }
  return {};
}

base::Result<std::vector<std::string>> packageInstallArguments(const std::string& manager, const std::string& package) {
  if (manager == "apt" || manager == "dnf") return std::vector<std::string>{"install", "-y", package};
  if (manager == "brew" || manager == "scoop") return std::vector<std::string>{"install", package};
  if (manager == "pacman") return std::vector<std::string>{"-S", "--noconfirm", package};
  if (manager == "zypper") return std::vector<std::string>{"--non-interactive", "install", package};
  if (manager == "winget") {
    return std::vector<std::string>{"install", "--id", package, "--exact", "--silent", "--accept-package-agreements",
                                    "--accept-source-agreements"};
  }
  if (manager == "choco") return std::vector<std::string>{"install", package, "-y", "--no-progress"};
  return base::errorf("unsupported package manager {}", manager);
}

base::Error installSystemDependency(const base::ContextPtr& ctx, jobState& job, const packageManager& manager,
                                    const dependencySpec& entry) {
  return installSystemDependency(ctx, job, manager, entry, ::geteuid() == 0);
}

base::Error installSystemDependency(const base::ContextPtr& ctx, jobState& job, const packageManager& manager,
                                    const dependencySpec& entry, bool runningAsRoot) {
  if (manager.path.empty()) return base::Error::make("no supported package manager is available");
  auto package = entry.Packages.find(manager.name);
  if (package == entry.Packages.end() || package->second.empty()) {
    return base::errorf("{} has no {} package mapping", entry.Name, manager.name);
  }
  auto args = packageInstallArguments(manager.name, package->second);
  if (!args.ok()) return args.error();
  std::string program = manager.path;
  // "-n": a password prompt would hang a background job with no terminal;
  // without cached credentials sudo fails at once and says why.
  if (manager.name != "brew" && !runningAsRoot) {
    if (auto sudo = lookPath("sudo"); sudo.ok()) {
      args->insert(args->begin(), {"-n", manager.path});
      program = *sudo;
    }
  }
  // apt's maintainer scripts may ask questions through debconf; nobody could
  // answer them here. (sudo's env_reset may drop it; "-y" still keeps apt
  // itself from asking.)
  std::map<std::string, std::string> env;
  if (manager.name == "apt") env["DEBIAN_FRONTEND"] = "noninteractive";
  return runCommand(ctx, &job, program, *args, "", &env, systemInstallTimeout, 0).error;
}

}  // namespace devtools
