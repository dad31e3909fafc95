// The toolchain catalogue, resolution, version probes and reports.
#include "devtools/dependencies/dependency_catalog.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/log.h"
#include "base/paths.h"
#include "devtools/core/child_process.h"
#include "devtools/core/setting_keys.h"

namespace devtools {

const std::map<std::string, dependencySpec>& dependencyCatalog() {
  static const std::map<std::string, dependencySpec> catalog = [] {
    auto packages = [](const char* brew, const char* apt, const char* dnf, const char* pacman, const char* zypper,
                       const char* winget, const char* choco, const char* scoop) {
      return std::map<std::string, std::string>{{"brew", brew},     {"apt", apt},       {"dnf", dnf},
                                                {"pacman", pacman}, {"zypper", zypper}, {"winget", winget},
                                                {"choco", choco},   {"scoop", scoop}};
    };
    std::map<std::string, dependencySpec> c;
    c["git"] = {"git", {"git"}, {"--version"}, "version control, diff, project root detection, and release inspection", {},
                false, "", packages("git", "git", "git", "git", "git", "Git.Git", "git", "git")};
    c["rg"] = {"rg", {"rg"}, {"--version"}, "fast repository text and symbol search", {}, true, "",
               packages("ripgrep", "ripgrep", "ripgrep", "ripgrep", "ripgrep", "BurntSushi.ripgrep.MSVC", "ripgrep", "ripgrep")};
    c["go"] = {"go", {"go"}, {"version"}, "build, test, format, and analyze Go projects", {"go"}, false, "",
               packages("go", "golang-go", "golang", "go", "go", "GoLang.Go", "golang", "go")};
    c["gopls"] = {"gopls", {"gopls"}, {"version"}, "Go symbols, references, diagnostics, rename, and code actions", {"go"},
                  true, "go:gopls", {}};
    c["goimports"] = {"goimports", {"goimports"}, {"-h"}, "Go formatting and import organization", {"go"}, true,
                      "go:goimports", {}};
    c["node"] = {"node", {"node"}, {"--version"}, "run JavaScript and TypeScript package tooling", {"javascript", "typescript"},
                 false, "", packages("node", "nodejs", "nodejs", "nodejs", "nodejs", "OpenJS.NodeJS.LTS", "nodejs-lts", "nodejs-lts")};
    c["python"] = {"python", {"python3", "python"}, {"--version"}, "run Python analysis and test tooling", {"python"}, false, "",
                   packages("python", "python3", "python3", "python", "python3", "Python.Python.3.13", "python", "python")};
    c["ruff"] = {"ruff", {"ruff"}, {"--version"}, "fast Python linting and formatting", {"python"}, true, "python:ruff",
                 packages("ruff", "ruff", "ruff", "ruff", "ruff", "astral-sh.ruff", "ruff", "ruff")};
    return c;
  }();
  return catalog;
}

base::Result<std::string> executablePath(const std::string& path) {
  if (path.find('/') == std::string::npos && path.find('\\') == std::string::npos) return lookPath(path);
  auto abs = base::absPath(path);
  if (!abs.ok()) return abs.error();
  struct stat st {};
  if (::stat(abs->c_str(), &st) == 0 && S_ISREG(st.st_mode)) return *abs;
  return base::Error::make("not an executable file");
}

namespace {

// A folder below the data directory where private installations put
// programs, and the private methods whose programs it serves.
struct privateFolder {
  std::vector<std::string_view> levels;
  std::string_view methodPrefix;  // "" serves every name
};

// In the order tried. The shared folder takes the Go installations and
// whatever is put there by hand. The Python environment's scripts folder
// also holds the environment's own interpreter, which has none of the
// project's packages: it serves only the entries installed into it, never
// "python" for the project's tasks, checks and dependency commands.
const std::vector<privateFolder>& privateFolders() {
  static const std::vector<privateFolder> folders = {
      {{"toolchains", "bin"}, ""},
      {{"toolchains", "python", "bin"}, "python:"},
  };
  return folders;
}

}  // namespace

std::vector<std::string> privateDependencyCandidates(const std::string& dataDir, const std::string& name) {
  const auto entry = dependencyCatalog().find(name);
  const std::string_view method = entry == dependencyCatalog().end() ? std::string_view() : entry->second.Private;
  std::vector<std::string> candidates;
  for (const privateFolder& folder : privateFolders()) {
    if (!method.starts_with(folder.methodPrefix)) continue;
    std::string path = dataDir;
    for (std::string_view level : folder.levels) path = base::joinPath(path, level);
    candidates.push_back(base::joinPath(path, name));
  }
  return candidates;
}

resolvedDependency resolveDependency(const dependencyContext& dc, const std::string& name) {
  if (dc.store) {
    if (auto paths = dc.store->settingValue(settings::dependencyPaths); paths.ok() && paths->is_object()) {
      auto it = paths->find(name);
      std::string recorded = base::trimSpace(it == paths->end() ? std::string("<nil>") : base::textForm(*it));
      if (!recorded.empty() && recorded != "<nil>") {
        auto exe = executablePath(base::expandHome(recorded));
        // A recorded path that no longer works makes the dependency
        // unavailable; nothing else is tried.
        return {exe.ok() ? *exe : std::string(), true};
      }
    }
    for (const auto& candidate : privateDependencyCandidates(dc.store->dataDir(), name)) {
      if (auto exe = executablePath(candidate); exe.ok()) return {*exe, true};
    }
  }
  auto spec = dependencyCatalog().find(name);
  if (spec != dependencyCatalog().end()) {
    for (const auto& command : spec->second.Commands) {
      if (auto found = lookPath(command); found.ok()) return {*found, false};
    }
  }
  return {"", false};
}

std::vector<std::string> desiredDependencyNames(const dependencyContext& dc) {
  std::set<std::string> names = {"git", "rg"};
  bool optional = readSetting(dc.store, settings::installOptionalTools);
  if (dc.hasWorkspace) {
    for (const auto& language : dc.languages) {
      for (const auto& [name, spec] : dependencyCatalog()) {
        if (spec.Optional && !optional) continue;
        if (std::find(spec.Languages.begin(), spec.Languages.end(), language) != spec.Languages.end()) names.insert(name);
      }
    }
  }
  return {names.begin(), names.end()};
}

namespace {

// Runs a version probe with both output streams into one buffer, bounded by
// `ctx`. Returns the output and the run's error, worded as the system's
// process errors are ("exit status 2", "context deadline exceeded").
std::pair<std::string, base::Error> probe(const base::ContextPtr& ctx, const std::string& path,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = childProcess::start(path, argv, "", mergedEnvironment(nullptr));
  if (!child.ok()) return {"", child.error()};
  auto& proc = **child;
  base::DoneRegistration kill = ctx->onDone([&proc] { proc.killGroup(); });
  std::string output;
  int fds[2] = {proc.stdoutFd(), proc.stderrFd()};
  bool open[2] = {true, true};
  char buf[4096];
  while (open[0] || open[1]) {
    pollfd pfds[2] = {{open[0] ? fds[0] : -1, POLLIN, 0}, {open[1] ? fds[1] : -1, POLLIN, 0}};
    int n = ::poll(pfds, 2, 100);
    if (n < 0 && errno != EINTR) break;
    if (ctx->done() && n == 0) break;
    for (int i = 0; i < 2; i++) {
      if (!open[i] || pfds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i], buf, sizeof buf);
      if (got > 0) {
        // Only the first line matters; keep the buffer small.
        if (output.size() < 65536) output.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        open[i] = false;
      }
    }
  }
  if (ctx->done()) proc.killGroup();
  processExit exit = proc.reap();
  kill.reset();
  if (ctx->done()) return {output, ctx->err()};
  if (!exit.success()) return {output, base::Error::make(exit.describe())};
  return {output, base::Error()};
}

}  // namespace

base::Json inspectDependency(const base::ContextPtr& ctx, const dependencyContext& dc, const dependencySpec& spec) {
  resolvedDependency found = resolveDependency(dc, spec.Name);
  base::Json record = base::Json::object({{"name", spec.Name},
                                          {"available", !found.path.empty()},
                                          {"path", found.path},
                                          {"configured", found.configured},
                                          {"optional", spec.Optional},
                                          {"purpose", spec.Purpose}});
  if (!found.path.empty()) {
    auto bounded = base::withTimeout(ctx, std::chrono::seconds(3));
    auto [output, err] = probe(bounded.ctx, found.path, spec.VersionArgs);
    if (err) record["version_error"] = err.text();
    if (std::string line = base::firstOutputLine(output); !line.empty()) record["version"] = line;
  } else {
    record["installable"] = !spec.Private.empty() || !spec.Packages.empty();
  }
  return record;
}

base::Result<missingDependencyResult> missingDependencies(const base::ContextPtr& ctx, const dependencyContext& dc,
                                                          const std::vector<std::string>& names, bool force) {
  std::vector<std::string> requested = names.empty() ? desiredDependencyNames(dc) : names;
  std::vector<std::string> normalised;
  for (const auto& name : requested) {
    std::string key = base::trimSpace(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (dependencyCatalog().find(key) == dependencyCatalog().end()) {
      return base::errorf("unsupported dependency {}", base::quote(name));
    }
    normalised.push_back(std::move(key));
  }
  missingDependencyResult result;
  std::set<std::string> seen;
  for (const auto& name : normalised) {
    if (!seen.insert(name).second) continue;
    base::Json record = inspectDependency(ctx, dc, dependencyCatalog().at(name));
    bool available = record["available"].get<bool>();
    result.reports.push_back(std::move(record));
    if (force || !available) result.missing.push_back(name);
  }
  return result;
}

std::vector<base::Json> dependencyReport(const base::ContextPtr& ctx, const dependencyContext& dc) {
  std::vector<base::Json> reports;
  for (const auto& name : desiredDependencyNames(dc)) {
    reports.push_back(inspectDependency(ctx, dc, dependencyCatalog().at(name)));
  }
  return reports;
}

}  // namespace devtools
