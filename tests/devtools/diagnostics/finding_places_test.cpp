// run_diagnostics with the real go, gofmt and Python on the fixture
// projects under testdata: a Go module reports its failing tests, its
// broken package and its vet problem (once, as go vet's) and nothing for
// the logs of its tests; a gofmt finding sits at the line gofmt changes; a
// Python syntax error sits at Python's line and column.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "diagnostics_app_fixture.h"

namespace diagnosticstest {
namespace {

namespace fs = std::filesystem;

class findingPlacesTest : public diagnosticsAppTest {
 protected:
  // The fixture project copied into the workspace root, then loaded.
  void loadFixture(const std::string& name) {
    fs::copy(fs::path(DEVTOOLS_DIAGNOSTICS_TESTDATA_DIR) / name, root_, fs::copy_options::recursive);
    load();
  }

  // "source path:line:column message" of every finding of a run.
  static std::multiset<std::string> places(const base::Json& snapshot) {
    std::multiset<std::string> out;
    const base::Json& list = snapshot["result"]["diagnostics"];
    if (!list.is_array()) return out;
    for (const base::Json& d : list) {
      const base::Json& start = d["range"]["start"];
      out.insert(d.value("source", "") + " " + d.value("path", "") + ":" +
                 std::to_string(start.value("line", 0)) + ":" + std::to_string(start.value("column", 0)) + " " +
                 d.value("message", ""));
    }
    return out;
  }
};

TEST_F(findingPlacesTest, GoModuleReportsFailuresNotLogsAndVetOnce) {
  loadFixture("go-test-logs");
  const base::Json snap = runDiagnostics();
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  EXPECT_EQ(places(snap), (std::multiset<std::string>{
                              "go-test broken/broken.go:3:28 cannot use \"not a number\" (untyped string constant) "
                              "as int value in return statement",
                              "go-test calc/calc_test.go:14:1 Add(1, 2) = 3, want 4",
                              "go-test calc/calc_test.go:20:1 cannot go on",
                              "go-test calc/calc_test.go:27:1 sub failure",
                              "go-test panics/panics.go:6:1 panic: assignment to entry in nil map",
                              "go-vet vetbad/vet.go:7:9 fmt.Sprintf format %d has arg name of wrong type string",
                          }))
      << snap["log"];
}

TEST_F(findingPlacesTest, GoTestAloneStillReportsTheVetProblemItFound) {
  loadFixture("go-test-logs");
  const base::Json snap = runDiagnostics(base::Json::object({{"checks", {"test"}}}));
  ASSERT_EQ(snap["status"], "succeeded") << snap.dump();
  EXPECT_EQ(places(snap).count("go-test vetbad/vet.go:7:9 fmt.Sprintf format %d has arg name of wrong type string"),
            1u)
      << snap["result"].dump();
}

// A workspace of the two fixtures: each finding is the same when its file
// is named and when the run checks the whole components (gofmt's listing,
// the in-memory compile of all Python sources).
TEST_F(findingPlacesTest, FindingsSitWhereTheCheckerSeesTheProblem) {
  for (const char* name : {"gofmt-messy", "python-syntax"}) {
    fs::copy(fs::path(DEVTOOLS_DIAGNOSTICS_TESTDATA_DIR) / name, fs::path(root_) / name, fs::copy_options::recursive);
  }
  load();
  const std::multiset<std::string> want = {
      // The first line gofmt would change.
      "gofmt gofmt-messy/sub/messy.go:7:1 File is not gofmt-formatted",
      // Python's column, counting the indentation it strips when quoting.
      "python python-syntax/pkg/sub/broken.py:5:40 SyntaxError: invalid syntax",
  };
  const base::Json checks = {"format", "syntax"};
  const base::Json files = {"gofmt-messy/sub/messy.go", "python-syntax/pkg/sub/broken.py"};
  EXPECT_EQ(places(runDiagnostics(base::Json::object({{"targets", files}, {"checks", checks}}))), want);
  EXPECT_EQ(places(runDiagnostics(base::Json::object({{"checks", checks}}))), want);
}

}  // namespace
}  // namespace diagnosticstest
