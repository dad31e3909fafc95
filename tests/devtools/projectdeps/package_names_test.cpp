// Package arguments: registry names with versions pass in every ecosystem's
// own notation; options, control characters and every shape a package
// manager would install from instead of its registry are refused before a
// plan exists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "devtools/projectdeps/dependency_plan.h"
#include "devtools/projectdeps/package_names.h"

namespace devtools {
namespace {

projectComponent builtWith(const std::string& buildSystem) {
  projectComponent component;
  component.ID = "0123456789abcdef";
  component.BuildSystem = buildSystem;
  return component;
}

// What `add` with the one package answers: "" when it plans, else the error.
std::string addRefusal(const std::string& buildSystem, const std::string& package) {
  auto plan = dependencyPlan("add", {package}, builtWith(buildSystem));
  return plan.ok() ? std::string() : plan.error().text();
}

TEST(PackageNamesTest, OptionsAndControlCharactersAreRefusedEverywhere) {
  struct refusal {
    std::string package;
    std::string error;
  } cases[] = {
      {"-g", R"(invalid package name "-g")"},
      {"--registry=http://127.0.0.1:1/", R"(invalid package name "--registry=http://127.0.0.1:1/")"},
      {"-e.", R"(invalid package name "-e.")"},
      {"left-pad\n--global", R"(invalid package name "left-pad\n--global")"},
      {"left-pad\r", R"(invalid package name "left-pad\r")"},
      {std::string("left-pad\0--global", 17), R"(invalid package name "left-pad\x00--global")"},
      {"left\tpad", R"(invalid package name "left\tpad")"},
      {"\x1b[31mred", R"(invalid package name "\x1b[31mred")"},
      {"left-pad\x7f", R"(invalid package name "left-pad\x7f")"},
      {"", R"(invalid package name "")"},
  };
  for (const char* system : {"go", "npm", "pnpm", "yarn", "bun", "pip", "uv", "poetry"}) {
    for (const auto& c : cases) EXPECT_EQ(addRefusal(system, c.package), c.error) << system << " " << c.package;
  }
}

TEST(PackageNamesTest, URLsPathsAndArchivesAreRefusedEverywhere) {
  const std::vector<std::string> locations = {
      "https://registry.example/left-pad.tgz",
      "git+https://github.com/user/repo.git",
      "git+ssh://git@github.com/user/repo.git",
      "git://github.com/user/repo",
      "file:../outside",
      "left-pad@file:../outside",
      "left-pad@link:/tmp/outside",
      "github:user/repo",
      "workspace:*",
      "npm:left-pad",
      "requests @ https://example.com/requests.whl",
      "requests@file:///tmp/x",
      "/etc/passwd",
      "/tmp/outside",
      "../outside",
      "./inside",
      ".",
      "..",
      "~/outside",
      "~user/outside",
      "example.com/../outside",
      "example.com/./m",
      "C:\\outside",
      "outside\\package",
      "left-pad-1.3.0.tgz",
      "left-pad.TAR",
      "requests-2.31.0.tar.gz",
      "requests-2.31.0-py3-none-any.whl",
      "requests.zip",
      "pkg.tar.bz2",
      "pkg.tar.xz",
  };
  for (const char* system : {"go", "npm", "pnpm", "yarn", "bun", "pip", "uv", "poetry"}) {
    for (const auto& package : locations) {
      // The quoting itself is checked with the options above.
      EXPECT_EQ(addRefusal(system, package), "invalid package name " + base::quote(package))
          << system << " " << package;
    }
  }
}

TEST(PackageNamesTest, SlashesFollowEachEcosystemsNames) {
  struct shape {
    std::string package;
    bool go;
    bool javascript;
    bool python;
  } cases[] = {
      // Module paths hold slashes; npm reads owner/repo as a GitHub
      // repository; only a scope may precede a slash in an npm name.
      {"github.com/user/repo", true, false, false},
      {"golang.org/x/text@v0.14.0", true, false, false},
      {"user/repo", true, false, false},
      {"left-pad@user/repo", true, false, false},
      {"user/repo#main", true, false, false},
      {"@types/node", true, true, false},
      {"@types/node@^20.0.0", true, true, false},
      {"@scope/name/extra", true, false, false},
      {"@scope/name@user/repo", true, false, false},
      {"requests/extra", true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acceptablePackageName(packageEcosystem::go, c.package), c.go) << c.package;
    EXPECT_EQ(acceptablePackageName(packageEcosystem::javascript, c.package), c.javascript) << c.package;
    EXPECT_EQ(acceptablePackageName(packageEcosystem::python, c.package), c.python) << c.package;
  }
}

TEST(PackageNamesTest, RegistryNamesWithVersionsPlan) {
  struct accepted {
    std::string system;
    std::string package;
  } cases[] = {
      {"npm", "left-pad"},
      {"npm", "left-pad@1.3.0"},
      {"npm", "left-pad@^1.3.0"},
      {"npm", "left-pad@>=1.0.0 <2"},
      {"npm", "left-pad@latest"},
      {"pnpm", "@types/node@^20.0.0"},
      {"yarn", "lodash.merge@~4.6.2"},
      {"bun", "is-number"},
      {"pip", "requests==2.31.0"},
      {"pip", "requests[socks]>=2,<3"},
      {"uv", "Django~=4.2"},
      {"poetry", "typing_extensions; python_version < \"3.11\""},
      {"go", "golang.org/x/text@v0.14.0"},
      {"go", "example.com/m@none"},
      {"go", "rsc.io/quote@latest"},
  };
  for (const auto& c : cases) {
    auto plan = dependencyPlan("add", {c.package}, builtWith(c.system));
    ASSERT_TRUE(plan.ok()) << c.system << " " << c.package << ": " << plan.error().text();
    EXPECT_EQ(plan->Args.back(), c.package) << c.system;
  }
}

}  // namespace
}  // namespace devtools
