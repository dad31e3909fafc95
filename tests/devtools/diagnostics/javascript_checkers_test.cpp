// The project-local ESLint and TypeScript compiler as real checkers: pinned
// versions installed from the committed lock file by scripts/node-tools.sh
// (scripts/test.sh does that before the tests run) and linked into each
// fixture project as its node_modules.
#include <gtest/gtest.h>

#include <filesystem>

#include "diagnostics_app_fixture.h"

namespace diagnosticstest {
namespace {

// Runs real ESLint and tsc through run_diagnostics and checks which findings come back, how they
// are counted against the previous run, and what is reported when the tools are absent. SetUp lays
// down a project whose config gives the two checkers separate files; each test then writes its
// sources, calls load to open the workspace, and reads the job snapshot. findByCode returns the
// first finding with a given source and code as a pointer into the result, so the result must
// outlive it. It gives nullptr when nothing matches or when the list is not an array.
const base::Json* findByCode(const base::Json& result, const std::string& source, const std::string& code) {
  const base::Json& list = result["diagnostics"];
  if (!list.is_array()) return nullptr;
  for (const auto& d : list) {
    if (d.value("source", "") == source && d.value("code", "") == code) return &d;
  }
  return nullptr;
}

// The finding, or (after recording a failure) an empty value.
const base::Json& mustFind(const base::Json& result, const std::string& source, const std::string& code) {
  // Static, so the reference returned for a missing finding stays valid after the call.
  static const base::Json none;
  const base::Json* found = findByCode(result, source, code);
  if (found == nullptr) ADD_FAILURE() << "no " << source << " finding " << code << " in " << result.dump();
  return found != nullptr ? *found : none;
}

class javascriptCheckersTest : public diagnosticsAppTest {
 protected:
  void SetUp() override {
    // The base set-up creates root_, which the writes below need.
    diagnosticsAppTest::SetUp();
    const std::filesystem::path modules = std::filesystem::path(DEVTOOLS_NODE_TOOLS_DIR) / "node_modules";
    ASSERT_TRUE(std::filesystem::exists(modules / ".bin" / "eslint"))
        << "the pinned checkers are missing: run scripts/node-tools.sh " << DEVTOOLS_NODE_TOOLS_DIR;
    write("package.json",
          R"({"name": "web", "private": true, "devDependencies": {"eslint": "9.39.4", "typescript": "5.9.3"}})");
    // ESLint checks .js files but skips its own config and src, while tsc includes just src. No
    // file is seen by both, so the expected counts stay exact. One rule warns and the other
    // errors, to cover both severities.
    write("eslint.config.mjs",
          "export default [{ files: [\"**/*.js\"], rules: { \"no-unused-vars\": \"warn\", \"no-undef\": \"error\" } },\n"
          "  { ignores: [\"eslint.config.mjs\", \"src/**\"] }];\n");
    write("tsconfig.json", R"({"compilerOptions": {"strict": true, "noEmit": true}, "include": ["src"]})");
    // TearDown's remove_all deletes this link without following it, so the shared installation
    // survives each test.
    std::filesystem::create_directory_symlink(modules, std::filesystem::path(root_) / "node_modules");
  }
};

TEST_F(javascriptCheckersTest, LintAndTypeFindingsComeFromTheRealCheckers) {
  write("app.js", "const unused = 1;\nundefinedThing();\n");
  write("src/a.ts", "const n: number = \"x\";\nexport {};\n");
  load();
  base::Json snap = runDiagnostics(base::Json::object({{"checks", {"lint", "type"}}}));
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  const base::Json& result = snap["result"];
  EXPECT_FALSE(result.contains("infrastructure_errors")) << result.dump();

  const base::Json* unused = findByCode(result, "eslint", "no-unused-vars");
  ASSERT_NE(unused, nullptr) << result.dump();
  EXPECT_EQ((*unused)["severity"], "warning");  // ESLint severity 1
  EXPECT_EQ((*unused)["path"], "app.js");
  // Columns count from 1 and the end is exclusive: "const " fills columns 1 to 6, "unused" fills 7
  // to 12, so the range ends at 13.
  EXPECT_EQ((*unused)["range"], base::Json::parse(R"({"start":{"line":1,"column":7},"end":{"line":1,"column":13}})"));
  const base::Json* undef = findByCode(result, "eslint", "no-undef");
  ASSERT_NE(undef, nullptr);
  EXPECT_EQ((*undef)["severity"], "error");  // ESLint severity 2
  EXPECT_EQ((*undef)["message"], "'undefinedThing' is not defined.");

  const base::Json* typeError = findByCode(result, "typescript", "TS2322");
  ASSERT_NE(typeError, nullptr) << result.dump();
  EXPECT_EQ((*typeError)["severity"], "error");
  EXPECT_EQ((*typeError)["path"], "src/a.ts");
  EXPECT_EQ((*typeError)["message"], "Type 'string' is not assignable to type 'number'.");
  EXPECT_EQ((*typeError)["range"], base::Json::parse(R"({"start":{"line":1,"column":7},"end":{"line":1,"column":8}})"));
  EXPECT_EQ(result["summary"], base::Json::parse(R"({"errors":2,"warnings":1,"info":0,"total":3})"));
  // No earlier run exists in this fresh data directory, so the three findings are all new.
  EXPECT_EQ(result["new_count"], 3.0);

  // The findings move down: the same fingerprints, nothing new or resolved.
  write("app.js", "\n\n// moved\nconst unused = 1;\nundefinedThing();\n");
  write("src/a.ts", "\nexport {};\nconst n: number = \"x\";\n");
  // Held by value: the snapshot is a temporary, and a reference into it would dangle after this
  // statement.
  base::Json again = runDiagnostics(base::Json::object({{"checks", {"lint", "type"}}}))["result"];
  EXPECT_EQ(again["new_count"], 0.0) << again.dump();
  EXPECT_EQ(again["resolved_count"], 0.0);
  // unused still points into the first run's snapshot, so this compares the fingerprint across the
  // two runs.
  EXPECT_EQ(mustFind(again, "eslint", "no-unused-vars").value("fingerprint", ""), (*unused)["fingerprint"]);
  EXPECT_EQ(mustFind(again, "typescript", "TS2322").value("/range/start/line"_json_pointer, 0.0), 3.0);
}

TEST_F(javascriptCheckersTest, TargetsNarrowESLintButTscChecksTheWholeProject) {
  write("app.js", "const unused = 1;\n");
  // Would raise no-undef if ESLint ran over the whole project, so the single finding below proves
  // that the target narrowed it.
  write("other.js", "undefinedThing();\n");
  write("src/a.ts", "export const ok: number = 1;\n");
  load();
  // No checks are named, and the log assertions below show that both lint and type checks ran.
  base::Json snap = runDiagnostics(base::Json::object({{"targets", {"app.js"}}}));
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  const base::Json& result = snap["result"];
  ASSERT_TRUE(result["diagnostics"].is_array()) << result.dump();
  ASSERT_EQ(result["diagnostics"].size(), 1u) << result.dump();
  EXPECT_EQ(result["diagnostics"][0]["path"], "app.js");
  const std::string log = snap.value("log", "");
  EXPECT_NE(log.find("eslint --format json " + path("app.js")), std::string::npos) << log;
  EXPECT_NE(log.find("tsc --noEmit --pretty false"), std::string::npos) << log;
}

TEST_F(javascriptCheckersTest, MissingProjectLocalCheckersAreInfrastructureErrors) {
  // Removes the link itself, not the installation behind it. package.json and the configs stay, so
  // both checkers are still expected to run.
  std::filesystem::remove(std::filesystem::path(root_) / "node_modules");
  write("app.js", "const unused = 1;\n");
  load();
  base::Json snap = runDiagnostics(base::Json::object({{"checks", {"lint", "type"}}}));
  EXPECT_EQ(snap["status"], "failed") << snap.dump();
  // Both problems belong to one component, so they are joined with "; " into a single entry behind
  // one "typescript: " prefix, rather than listed as two.
  EXPECT_EQ(snap["result"]["infrastructure_errors"],
            base::Json::array({"typescript: eslint is configured but its project-local executable is unavailable; "
                               "install project dependencies; tsc is unavailable; install project dependencies"}));
  // The job's error repeats the same entry behind a fixed prefix, so a change to either checker's
  // wording alters both expectations.
  EXPECT_EQ(snap.value("error", ""),
            "diagnostic backends failed: typescript: eslint is configured but its project-local executable is "
            "unavailable; install project dependencies; tsc is unavailable; install project dependencies");
}

}  // namespace
}  // namespace diagnosticstest
