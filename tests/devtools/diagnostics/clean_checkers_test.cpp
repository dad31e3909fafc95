// What a run records when not every checker looks at everything: with real
// Go and Python, a run resolves only the findings of the checkers that ran
// cleanly in it, and a checker that cannot run (Ruff, which this machine
// lacks) or fails hides nothing the other checkers found.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diagnostics_app_fixture.h"
#include "support/search_path.h"

namespace diagnosticstest {
namespace {

constexpr const char* goMod = "module example.com/fix\n\ngo 1.19\n";
constexpr const char* cleanMain = "package main\n\nimport \"fmt\"\n\nfunc main() {\n\tfmt.Println(\"hi\")\n}\n";
// go vet reports the unreachable call; go test's own vet checks do not.
constexpr const char* unreachableMain =
    "package main\n\nimport \"fmt\"\n\nfunc main() {\n\tfmt.Println(\"hi\")\n\treturn\n\tfmt.Println(\"never\")\n}\n";

class cleanCheckersTest : public diagnosticsAppTest {
 protected:
  // "source path" of each open finding.
  std::set<std::string> openFindings() {
    std::set<std::string> found;
    for (const auto& r : openRecords()) found.insert(r.Source + " " + r.Path);
    return found;
  }

  std::optional<devtools::diagnosticRecord> openRecord(const std::string& source, const std::string& path) {
    for (const auto& r : openRecords()) {
      if (r.Source == source && r.Path == path) return r;
    }
    return std::nullopt;
  }

  base::Json run(const base::Json& args) {
    base::Json snap = runDiagnostics(args);
    EXPECT_TRUE(snap["result"].is_object()) << snap.dump();
    return snap["result"];
  }
};

// In a workspace of a Go and a Python component without Ruff, the Python
// lint check cannot run; go vet's findings are still recorded, new once and
// resolved when fixed.
TEST_F(cleanCheckersTest, AMissingRuffHidesNothingGoVetFinds) {
  testsupport::scopedSearchPathWithout noRuff("ruff");
  write("go/go.mod", goMod);
  write("go/main.go", cleanMain);
  write("py/pyproject.toml", "[project]\nname = \"p\"\nversion = \"0.1\"\n");
  write("py/app.py", "x = 1\n");
  load();
  const base::Json all = base::Json::object({{"checks", {"all"}}});
  const base::Json unavailable = base::Json::array({"python: ruff is unavailable; call install_app"});

  base::Json first = run(all);
  ASSERT_EQ(first["infrastructure_errors"], unavailable) << first.dump();
  EXPECT_TRUE(first["diagnostics"].is_null()) << first.dump();

  write("go/main.go", unreachableMain);
  base::Json broken = run(all);
  EXPECT_EQ(broken["infrastructure_errors"], unavailable);
  ASSERT_EQ(broken["summary"]["total"], 1.0) << broken.dump();
  EXPECT_EQ(broken["diagnostics"][0]["source"], "go-vet");
  EXPECT_EQ(broken["diagnostics"][0]["message"], "unreachable code");
  EXPECT_EQ(broken["new_count"], 1.0);
  EXPECT_EQ(openFindings(), std::set<std::string>{"go-vet go/main.go"});

  base::Json again = run(all);
  EXPECT_EQ(again["new_count"], 0.0);
  EXPECT_EQ(again["resolved_count"], 0.0);

  write("go/main.go", cleanMain);
  base::Json fixed = run(all);
  EXPECT_EQ(fixed["infrastructure_errors"], unavailable);
  EXPECT_EQ(fixed["resolved_count"], 1.0);
  EXPECT_TRUE(openFindings().empty());
}

// go vet cannot get past a package that does not build: it records and
// resolves nothing (its old finding stays open, though fixed meanwhile),
// while the build error that go test reports is recorded.
TEST_F(cleanCheckersTest, AFailingCheckerRecordsAndResolvesNothingButTheOthersDo) {
  write("go.mod", goMod);
  write("main.go", unreachableMain);
  load();
  base::Json lint = run(base::Json::object({{"checks", {"lint"}}}));
  ASSERT_EQ(lint["new_count"], 1.0) << lint.dump();
  const std::optional<devtools::diagnosticRecord> vetBefore = openRecord("go-vet", "main.go");
  ASSERT_TRUE(vetBefore.has_value());

  write("main.go", cleanMain);
  write("broken/broken.go", "package broken\n\nfunc G() int { return \"x\" }\n");
  base::Json result = run(base::Json::object());
  ASSERT_TRUE(result["infrastructure_errors"].is_array()) << result.dump();
  ASSERT_EQ(result["infrastructure_errors"].size(), 1u);
  EXPECT_EQ(result["infrastructure_errors"][0].get<std::string>().rfind("go: command failed with exit code", 0), 0u)
      << result["infrastructure_errors"];
  EXPECT_EQ(result["new_count"], 1.0) << result.dump();
  EXPECT_EQ(result["resolved_count"], 0.0);
  EXPECT_EQ(openFindings(), (std::set<std::string>{"go-test broken/broken.go", "go-vet main.go"}));
  EXPECT_EQ(openRecord("go-vet", "main.go"), vetBefore);  // not even refreshed
}

// A run that does not run go vet leaves go vet's open findings as they are,
// even though the file was fixed: a format run, targeted or not, and the
// checks that run go test. The lint run then resolves the finding.
TEST_F(cleanCheckersTest, ARunResolvesOnlyWhatItsCheckersLookedFor) {
  write("go.mod", goMod);
  write("main.go", unreachableMain);
  load();
  ASSERT_EQ(run(base::Json::object({{"checks", {"lint"}}}))["new_count"], 1.0);
  const std::optional<devtools::diagnosticRecord> vetBefore = openRecord("go-vet", "main.go");
  ASSERT_TRUE(vetBefore.has_value());
  write("main.go", cleanMain);

  const std::vector<base::Json> others = {
      base::Json::object({{"checks", {"format"}}}),
      base::Json::object({{"checks", {"format"}}, {"targets", {"main.go"}}}),
      base::Json::object({{"checks", {"syntax"}}}),
      base::Json::object({{"checks", {"test"}}, {"targets", {"."}}}),
  };
  for (const base::Json& args : others) {
    SCOPED_TRACE(args.dump());
    base::Json result = run(args);
    EXPECT_FALSE(result.contains("infrastructure_errors")) << result.dump();
    EXPECT_EQ(result["resolved_count"], 0.0) << result.dump();
    EXPECT_EQ(openRecord("go-vet", "main.go"), vetBefore);
  }

  base::Json lint = run(base::Json::object({{"checks", {"lint"}}}));
  EXPECT_EQ(lint["resolved_count"], 1.0) << lint.dump();
  EXPECT_TRUE(openFindings().empty());
}

}  // namespace
}  // namespace diagnosticstest
