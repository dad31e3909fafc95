// go test prints the problems of the vet checks it runs while building as
// its own output; those findings are kept once, as go vet's.
#include "devtools/diagnostics/checker_overlaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/diagnostics/diagnostic_run.h"

namespace devtools {
namespace {

diagnostic finding(const std::string& source, const std::string& path, int64_t line, int64_t column,
                   const std::string& message) {
  static const workspaceState ws = [] {
    workspaceState w;
    w.ID = "overlaps";
    w.Root = "/w";
    return w;
  }();
  return newDiagnostic(ws, source, "error", "", message, path, line, column, line, column + 1);
}

std::vector<std::string> described(const std::vector<diagnostic>& findings) {
  std::vector<std::string> out;
  for (const diagnostic& d : findings) {
    out.push_back(d.Source + " " + d.Path + ":" + std::to_string(d.Range.Start.Line) + ":" +
                  std::to_string(d.Range.Start.Column) + " " + d.Message);
  }
  return out;
}

TEST(WithoutOverlappingReports, GoTestsVetFindingsAreGoVets) {
  const std::string vet = "fmt.Sprintf format %d has arg name of wrong type string";
  const std::vector<diagnostic> findings = {
      finding("go-test", "vetbad/vet.go", 7, 9, vet),                  // go vet reports it too: dropped
      finding("go-test", "vetbad/vet.go", 8, 9, vet),                  // another line: kept
      finding("go-test", "vetbad/vet.go", 7, 10, vet),                 // another column: kept
      finding("go-test", "other/vet.go", 7, 9, vet),                   // another file: kept
      finding("go-test", "vetbad/vet.go", 7, 9, "undefined: x"),       // another message: kept
      finding("python", "vetbad/vet.go", 7, 9, vet),                   // no overlap of python's: kept
      finding("go-vet", "vetbad/vet.go", 7, 9, vet),
      finding("go-vet", "unreachable/u.go", 3, 2, "unreachable code"),
  };
  EXPECT_EQ(described(withoutOverlappingReports(findings)),
            (std::vector<std::string>{
                "go-test vetbad/vet.go:8:9 " + vet,
                "go-test vetbad/vet.go:7:10 " + vet,
                "go-test other/vet.go:7:9 " + vet,
                "go-test vetbad/vet.go:7:9 undefined: x",
                "python vetbad/vet.go:7:9 " + vet,
                "go-vet vetbad/vet.go:7:9 " + vet,
                "go-vet unreachable/u.go:3:2 unreachable code",
            }));

  // Without go vet's run, go test's report is the only one and stays.
  const std::vector<diagnostic> alone = {finding("go-test", "vetbad/vet.go", 7, 9, vet)};
  EXPECT_EQ(described(withoutOverlappingReports(alone)), described(alone));
}

TEST(WithoutOverlappingReports, TheRunsMergeDropsThem) {
  const std::string vet = "fmt.Sprintf format %d has arg name of wrong type string";
  const std::vector<diagnostic> merged = dedupeAndSortDiagnostics({
      finding("go-test", "vetbad/vet.go", 7, 9, vet),
      finding("go-test", "calc/calc_test.go", 14, 1, "Add(1, 2) = 3, want 4"),
      finding("go-vet", "vetbad/vet.go", 7, 9, vet),
  });
  EXPECT_EQ(described(merged), (std::vector<std::string>{
                                   "go-test calc/calc_test.go:14:1 Add(1, 2) = 3, want 4",
                                   "go-vet vetbad/vet.go:7:9 " + vet,
                               }));
}

}  // namespace
}  // namespace devtools
