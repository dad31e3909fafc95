// The toolchain catalogue (git, rg, go, gopls, goimports, node, python,
// ruff) and the rules that turn a dependency name into an executable: a path
// recorded in the settings, a private installation in the data directory, or
// the system search path. Also the dependency report shown by the
// information, workspace and installation tools.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "devtools/core/store.h"

namespace devtools {

struct dependencySpec {
  std::string Name;
  std::vector<std::string> Commands;
  std::vector<std::string> VersionArgs;
  std::string Purpose;
  std::vector<std::string> Languages;
  bool Optional = false;
  std::string Private;
  std::map<std::string, std::string> Packages;
};

// The eight entries by name. Built once, never changed: read without a lock.
const std::map<std::string, dependencySpec>& dependencyCatalog();

// The absolute path of an executable regular file, or "not an executable
// file". A bare name (no slash or backslash) is looked up on the search path.
base::Result<std::string> executablePath(const std::string& path);

// Where the application's own installations put a program, in the order
// tried: <data>/toolchains/bin for every name, then the private Python
// environment's <data>/toolchains/python/bin only for an entry whose private
// method ("python:...") installs it into that environment.
std::vector<std::string> privateDependencyCandidates(const std::string& dataDir, const std::string& name);

// Everything resolution and reports need from the application.
struct dependencyContext {
  std::shared_ptr<developerStore> store;    // absent: only the search path is used
  std::vector<std::string> languages;       // of the open workspace, in its order
  bool hasWorkspace = false;
};

struct resolvedDependency {
  std::string path;  // empty when unavailable
  bool configured = false;
};

resolvedDependency resolveDependency(const dependencyContext& dc, const std::string& name);

// The sorted names the workspace wants (git and rg always).
std::vector<std::string> desiredDependencyNames(const dependencyContext& dc);

// One report record; probes the version with a 3-second time-out.
base::Json inspectDependency(const base::ContextPtr& ctx, const dependencyContext& dc, const dependencySpec& spec);

struct missingDependencyResult {
  std::vector<std::string> missing;
  std::vector<base::Json> reports;
};

// The names to install and the records of every requested name; empty
// `names` means the desired ones. "unsupported dependency %q" for a name
// outside the catalogue.
base::Result<missingDependencyResult> missingDependencies(const base::ContextPtr& ctx, const dependencyContext& dc,
                                                          const std::vector<std::string>& names, bool force);

// The records of the desired names, in their sorted order.
std::vector<base::Json> dependencyReport(const base::ContextPtr& ctx, const dependencyContext& dc);

}  // namespace devtools
