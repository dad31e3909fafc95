// Private installers: "go install" into <data>/toolchains/bin and a virtual
// environment in <data>/toolchains/python.
#include "devtools/installation/private_installers.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/paths.h"
#include "devtools/core/command_runner.h"
#include "devtools/installation/dependency_paths.h"
#include "devtools/workspace/open_workspace.h"

namespace devtools {
namespace {

// Where the Go tools are fetched from. Kept in one place so that a mirror
// (or a vanity host of a fork) needs one change.
constexpr std::string_view goModuleHost = "golang.org";

constexpr std::chrono::seconds goInstallTimeout{1800};
constexpr std::chrono::seconds venvTimeout{600};
constexpr std::chrono::seconds pipInstallTimeout{1200};

// Creates each missing level below `dataDir`, private to the user like the
// data directory itself.
base::Error makePrivateDirectories(const std::string& dataDir, std::initializer_list<std::string_view> levels) {
  std::string path = dataDir;
  for (std::string_view level : levels) {
    path = base::joinPath(path, level);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      return base::errorf("mkdir {}: {}", path, std::strerror(errno));
    }
  }
  return {};
}

base::Error installGoTool(const base::ContextPtr& ctx, jobState& job, const loadedState& state, developerStore& store,
                          const std::string& name, const std::string& target) {
  const std::string go = resolveDependency(workspaceDependencies(state), "go").path;
  if (go.empty()) return base::errorf("Go is required before installing {}", name);
  if (base::Error err = makePrivateDirectories(store.dataDir(), {"toolchains", "bin"})) return err;
  const std::string bin = base::joinPath({store.dataDir(), "toolchains", "bin"});
  const std::map<std::string, std::string> env = {{"GOBIN", bin}};
  auto ran = runCommand(ctx, &job, go, {"install", target}, store.dataDir(), &env, goInstallTimeout, 0);
  if (ran.error) return ran.error;
  return recordDependencyPath(store, name, base::joinPath(bin, name));
}

base::Error installRuff(const base::ContextPtr& ctx, jobState& job, const loadedState& state, developerStore& store) {
  const std::string python = resolveDependency(workspaceDependencies(state), "python").path;
  if (python.empty()) return base::Error::make("Python is required before installing ruff");
  if (base::Error err = makePrivateDirectories(store.dataDir(), {"toolchains"})) return err;
  const std::string venv = base::joinPath({store.dataDir(), "toolchains", "python"});
  const std::string venvPython = base::joinPath({venv, "bin", "python"});
  struct stat st {};
  // An environment made by an earlier installation is upgraded in place.
  if (::stat(venvPython.c_str(), &st) != 0) {
    auto made = runCommand(ctx, &job, python, {"-m", "venv", venv}, store.dataDir(), nullptr, venvTimeout, 0);
    if (made.error) return made.error;
  }
  auto ran =
      runCommand(ctx, &job, venvPython, {"-m", "pip", "install", "--disable-pip-version-check", "--upgrade", "ruff"},
                 store.dataDir(), nullptr, pipInstallTimeout, 0);
  if (ran.error) return ran.error;
  return recordDependencyPath(store, "ruff", base::joinPath({venv, "bin", "ruff"}));
}

}  // namespace

base::Error installPrivateDependency(const base::ContextPtr& ctx, jobState& job, const loadedState& state,
                                     const dependencySpec& entry) {
  auto store = state.currentStore();
  if (!store.ok()) return store.error();
  const std::string host(goModuleHost);
  if (entry.Private == "go:gopls")
    return installGoTool(ctx, job, state, **store, entry.Name, host + "/x/tools/gopls@latest");
  if (entry.Private == "go:goimports") {
    return installGoTool(ctx, job, state, **store, entry.Name, host + "/x/tools/cmd/goimports@latest");
  }
  if (entry.Private == "python:ruff") return installRuff(ctx, job, state, **store);
  return base::errorf("private installer is not implemented for {}", entry.Name);
}

}  // namespace devtools
