// Target resolution and the per-component views of targets, on a real tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "devtools/diagnostics/diagnostic_targets.h"
#include "diagnostics_app_fixture.h"

namespace devtools {
namespace {

// Builds a small Go and JavaScript tree in a fresh temporary directory for each test and checks
// how target strings turn into absolute paths, then into what the checkers need.
// resolveWorkspaceTargets comes first in that path: it takes text as typed, and the other helpers
// are given absolute paths like the ones it returns. SetUp fills root_ and ws_, which the tests
// then extend with links, directories or config files of their own. Expected values are built with
// p(), so they hold wherever the temporary directory lies.
class DiagnosticTargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // makeTempDir returns a canonical path, so the expected strings still match when the system's
    // temporary directory is itself reached through a link.
    root_ = diagnosticstest::makeTempDir("devtools-targets");
    // With an empty root the writes below would land relative to the current directory, so the
    // set-up stops here.
    ASSERT_FALSE(root_.empty());
    ws_.ID = "ws";
    ws_.Root = root_;
    // The empty relative root makes the third component span the whole workspace, so it holds any
    // target inside the root. The order here is the order the component test expects back.
    ws_.Components = {component("api"), component("web"), component("")};
    write("api/main.go", "package main\n");
    // The upper-case extension is deliberate: the extension test needs a file that matches ".go"
    // only when case is ignored.
    write("api/pkg/util.GO", "package pkg\n");
    write("api/README.md", "");
    write("web/x.js", "");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  projectComponent component(const std::string& relative) {
    projectComponent c;
    c.Root = relative.empty() ? root_ : root_ + "/" + relative;
    c.RelativeRoot = relative;
    c.Language = "go";
    return c;
  }
  void write(const std::string& relative, const std::string& content) {
    std::filesystem::create_directories((std::filesystem::path(root_) / relative).parent_path());
    std::ofstream(std::filesystem::path(root_) / relative) << content;
  }
  std::string p(const std::string& relative) const { return root_ + "/" + relative; }

  std::string root_;
  workspaceState ws_;
};

TEST_F(DiagnosticTargetsTest, ResolvesRelativeAbsoluteLinkedAndMissingTargets) {
  std::filesystem::create_symlink(p("api/main.go"), p("link.go"));
  // Six inputs give four paths. The relative, absolute and linked forms of api/main.go collapse
  // into the first one's place, the padded path is trimmed and cleaned to web/x.js, the missing
  // file is kept, and "." becomes the root.
  auto resolved = resolveWorkspaceTargets(ws_, {"api/main.go", p("api/main.go"), " ./web/../web/x.js ", "link.go",
                                                "missing/new.go", "."});
  ASSERT_TRUE(resolved.ok()) << resolved.error().text();
  EXPECT_EQ(*resolved, (std::vector<std::string>{p("api/main.go"), p("web/x.js"), p("missing/new.go"), root_}));
  EXPECT_EQ(relativeTargets(ws_, *resolved),
            (std::vector<std::string>{"api/main.go", "web/x.js", "missing/new.go", "."}));
}

TEST_F(DiagnosticTargetsTest, TargetsOutsideTheRootAreRefused) {
  const std::string parent = std::filesystem::path(root_).parent_path().string();
  // escape/hosts lies below the root as text but leads to /etc once the link is followed, so
  // comparing prefixes of the unresolved path would let it through.
  std::filesystem::create_symlink("/etc", p("escape"));
  struct Case {
    std::string target;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{{"../outside.txt", parent + "/outside.txt"},
                                         {"/etc/passwd", "/etc/passwd"},
                                         {"escape/hosts", p("escape/hosts")}}) {
    auto resolved = resolveWorkspaceTargets(ws_, {c.target});
    ASSERT_FALSE(resolved.ok()) << c.target;
    // The message shows the cleaned absolute path before links are followed: the link case reports
    // root/escape/hosts, not /etc/hosts.
    EXPECT_EQ(resolved.error().text(), "target is outside workspace: " + c.shown);
  }
}

TEST_F(DiagnosticTargetsTest, ComponentsAreThoseHoldingATarget) {
  auto names = [](const std::vector<projectComponent>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.RelativeRoot);
    return out;
  };
  EXPECT_EQ(names(componentsForTargets(ws_, {})), (std::vector<std::string>{"api", "web", ""}));
  EXPECT_EQ(names(componentsForTargets(ws_, {p("web/x.js")})), (std::vector<std::string>{"web", ""}));
  workspaceState noRoot = ws_;
  noRoot.Components.pop_back();
  EXPECT_TRUE(componentsForTargets(noRoot, {p("docs/a.md")}).empty());
}

TEST_F(DiagnosticTargetsTest, FilesWithExtensionIgnoreCaseAndSkipDirectoriesAndMissingFiles) {
  std::filesystem::create_directories(p("api/dir.go"));
  EXPECT_EQ(filesWithExtension({p("api/main.go"), p("api/pkg/util.GO"), p("api/dir.go"), p("api/gone.go"),
                                p("api/README.md")},
                               ".go"),
            (std::vector<std::string>{p("api/main.go"), p("api/pkg/util.GO")}));
}

TEST_F(DiagnosticTargetsTest, GoPatternsNameTheTargetsPackages) {
  const projectComponent api = component("api");
  struct Case {
    std::vector<std::string> targets;
    std::vector<std::string> patterns;
  };
  // A file stands for its directory relative to the component, repeats are dropped and first-seen
  // order is kept: util.GO and pkg both give "./pkg", then main.go gives ".". When no target
  // yields a pattern, the result is "./...", the same as for no targets.
  const std::vector<Case> cases = {
      {{}, {"./..."}},
      {{p("api/main.go")}, {"."}},
      {{p("api/pkg/util.GO"), p("api/pkg"), p("api/main.go")}, {"./pkg", "."}},
      {{p("api/new/missing.go")}, {"./new/missing.go"}},  // a missing target is taken as a directory
      {{p("web/x.js")}, {"./..."}},                       // outside the component
  };
  for (const Case& c : cases) EXPECT_EQ(goPatternsForTargets(c.targets, api), c.patterns);
}

TEST_F(DiagnosticTargetsTest, JavaScriptToolingAndLocalBinaries) {
  EXPECT_FALSE(hasJavaScriptTooling(p("web"), "eslint"));
  write("web/package.json", R"({"devDependencies": {"prettier": "3"}})");
  EXPECT_TRUE(hasJavaScriptTooling(p("web"), "prettier"));
  EXPECT_FALSE(hasJavaScriptTooling(p("web"), "eslint"));
  // The config file alone counts as ESLint tooling; package.json still names just prettier.
  write("web/.eslintrc.cjs", "module.exports = {};\n");
  EXPECT_TRUE(hasJavaScriptTooling(p("web"), "eslint"));

  EXPECT_EQ(localNodeBinary(p("web"), "eslint"), "");
  // The file is written without an execute bit, so the lookup is satisfied by its presence.
  write("web/node_modules/.bin/eslint", "#!/bin/sh\n");
  EXPECT_EQ(localNodeBinary(p("web"), "eslint"), p("web/node_modules/.bin/eslint"));
}

TEST_F(DiagnosticTargetsTest, HashesOnlyExistingFiles) {
  auto hashes = targetFileHashes({p("api/main.go"), p("api"), p("api/gone.go")});
  // Checked before the lookups below, because operator[] would add an entry for an absent key. The
  // directory and the missing file have none.
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[p("api/main.go")], fileHash(p("api/main.go")));
  EXPECT_EQ(hashes[p("api/main.go")].size(), 64u);
  write("api/main.go", "package main\n\nfunc main() {}\n");
  // The map still holds the hash of the old content, so it must differ from a fresh hash of the
  // rewritten file.
  EXPECT_NE(hashes[p("api/main.go")], fileHash(p("api/main.go")));
  EXPECT_EQ(fileHash(p("api/gone.go")), "");
}

}  // namespace
}  // namespace devtools
