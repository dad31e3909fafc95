// The settings a version control call overrides and how they reach git.
// Each value was chosen by trying it on git: an empty program is one git
// cannot start (it reports "cannot run" and starts nothing), an empty
// filter command is no filter at all.
#include "devtools/vcs/git_config_overrides.h"

#include <set>
#include <span>
#include <utility>

namespace devtools {
namespace {

struct fixedSetting {
  std::string_view key;
  std::string_view value;
};

// Settings of a read whatever the repository names.
constexpr fixedSetting fixedReadSettings[] = {
    {"core.fsmonitor", "false"},
    // Nothing lives below /dev/null: "git diff" refreshes the index and
    // would run post-index-change.
    {"core.hooksPath", "/dev/null"},
    {"core.pager", "cat"},
    // Git starts no editor named ":".
    {"core.editor", ":"},
    {"sequence.editor", ":"},
    // Unused beside --no-ext-diff; an empty program either way.
    {"diff.external", ""},
    // A submodule's own configuration is not in the listing, and the
    // "diff" form runs git inside the submodule.
    {"diff.submodule", "short"},
    {"log.showSignature", "false"},
    {"gpg.program", ""},
    {"core.sshCommand", ""},
    {"core.askPass", ""},
    // An empty helper empties the list of helpers set before it.
    {"credential.helper", ""},
};

// Settings of a write: hooks and filters run as git runs them, nothing
// that watches, pages or edits.
constexpr fixedSetting fixedWriteSettings[] = {
    {"core.fsmonitor", "false"},
    {"core.pager", "cat"},
    {"core.editor", ":"},
    {"sequence.editor", ":"},
};

// The configuration sections whose entries name programs per driver: a
// name is the subsection ("diff.<name>.textconv") or, for a section
// without subsections, the variable ("pager.<command>", whose variable
// field below is then empty).
struct namedProgramSection {
  std::string_view section;
  bool subsections;
  std::vector<fixedSetting> variables;
};

const std::vector<namedProgramSection>& namedProgramSections() {
  static const std::vector<namedProgramSection> sections = {
      // Unused beside --no-textconv and --no-ext-diff; empty programs either way.
      {"diff", true, {{"textconv", ""}, {"command", ""}}},
      // A required filter that does not run fails the read, so none is required.
      {"filter", true, {{"clean", ""}, {"smudge", ""}, {"process", ""}, {"required", "false"}}},
      {"gpg", true, {{"program", ""}}},
      {"pager", false, {{"", "false"}}},
  };
  return sections;
}

const namedProgramSection* sectionOf(std::string_view section) {
  for (const namedProgramSection& row : namedProgramSections()) {
    if (row.section == section) return &row;
  }
  return nullptr;
}

// The driver name in `key` ("filter.lfs.clean" → "lfs", "pager.log" →
// "log") when its section names programs, else empty.
std::pair<const namedProgramSection*, std::string_view> driverOf(std::string_view key) {
  const size_t first = key.find('.');
  const size_t last = key.rfind('.');
  if (first == std::string_view::npos) return {nullptr, {}};
  const namedProgramSection* row = sectionOf(key.substr(0, first));
  if (row == nullptr) return {nullptr, {}};
  if (row->subsections) {
    if (last == first) return {nullptr, {}};
    return {row, key.substr(first + 1, last - first - 1)};
  }
  if (last != first) return {nullptr, {}};
  return {row, key.substr(first + 1)};
}

void addFixed(std::vector<gitConfigOverride>& out, std::span<const fixedSetting> settings) {
  for (const fixedSetting& s : settings) out.push_back({std::string(s.key), std::string(s.value)});
}

}  // namespace

const std::vector<std::string>& configNamesListing() {
  static const std::vector<std::string> args = [] {
    std::string sections;
    for (const namedProgramSection& row : namedProgramSections()) {
      if (!sections.empty()) sections += "|";
      sections += row.section;
    }
    return std::vector<std::string>{"config", "--null", "--name-only", "--get-regexp", "^(" + sections + ")\\."};
  }();
  return args;
}

std::vector<gitConfigOverride> readOverrides(std::string_view listing) {
  std::vector<gitConfigOverride> out;
  addFixed(out, fixedReadSettings);
  std::set<std::string, std::less<>> seen;
  for (const gitConfigOverride& o : out) seen.insert(o.key);
  while (!listing.empty()) {
    const size_t end = listing.find('\0');
    const std::string_view key = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    const auto [row, name] = driverOf(key);
    if (row == nullptr || name.empty()) continue;
    for (const fixedSetting& variable : row->variables) {
      std::string overridden = std::string(row->section) + "." + std::string(name);
      if (!variable.key.empty()) overridden += "." + std::string(variable.key);
      if (seen.insert(overridden).second) out.push_back({std::move(overridden), std::string(variable.value)});
    }
  }
  return out;
}

const std::vector<gitConfigOverride>& writeOverrides() {
  static const std::vector<gitConfigOverride> overrides = [] {
    std::vector<gitConfigOverride> out;
    addFixed(out, fixedWriteSettings);
    return out;
  }();
  return overrides;
}

void addConfigOverrides(std::map<std::string, std::string>& env, const std::vector<gitConfigOverride>& overrides) {
  env["GIT_CONFIG_COUNT"] = std::to_string(overrides.size());
  for (size_t i = 0; i < overrides.size(); i++) {
    env["GIT_CONFIG_KEY_" + std::to_string(i)] = overrides[i].key;
    env["GIT_CONFIG_VALUE_" + std::to_string(i)] = overrides[i].value;
  }
}

}  // namespace devtools
