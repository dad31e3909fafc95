// The configuration git gets through its environment from the version
// control tools: what keeps a read from running any program the
// repository's configuration names, and what keeps a write from starting a
// file system monitor, pager or editor. Settings given this way come after
// every configuration file git reads, so they win over the repository's.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace devtools {

struct gitConfigOverride {
  std::string key;
  std::string value;
  bool operator==(const gitConfigOverride&) const = default;
};

// The git arguments that list, NUL-terminated, the names of every setting
// of the diff, filter, gpg and pager sections in the configuration git
// would read in the workspace (system, global, the repository's own, the
// work tree's and every file they include). Listing reads files and runs
// nothing; outside a repository or with nothing configured git exits 1.
const std::vector<std::string>& configNamesListing();

// What a read overrides: a fixed set of settings and, for each diff
// driver, filter, signature format and command pager that `listing` (the
// listing's output) names, the settings by which it would run a program.
// Names are taken as git prints them; anything else in `listing` is
// skipped.
std::vector<gitConfigOverride> readOverrides(std::string_view listing);

// What a write overrides: the file system monitor, the pager and the
// editors. Hooks and filters stay the repository's.
const std::vector<gitConfigOverride>& writeOverrides();

// GIT_CONFIG_COUNT and a GIT_CONFIG_KEY_<n>, GIT_CONFIG_VALUE_<n> pair per
// override, in order, added to `env`.
void addConfigOverrides(std::map<std::string, std::string>& env, const std::vector<gitConfigOverride>& overrides);

}  // namespace devtools
