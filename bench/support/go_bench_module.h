// Generated Go modules for the benchmarks. The diagnostic-run one: 30
// packages of 10 files each (8 sources, and 2 tests in the first 25
// packages, 8 sources in the last 5), a chain of imports between
// neighbouring packages, and a few known findings: failing tests in two
// packages, five files left unformatted and one vet finding in a package
// without tests. The test-run one: 6 packages of 4 sources and 2 test files
// (six tests a package), all passing, nothing to find.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bench {

inline constexpr int goModulePackages = 30;
inline constexpr int goModuleSourcesPerPackage = 8;
inline constexpr int goModuleTestedPackages = 25;  // packages 0..24 have two test files
inline const std::vector<int> goModuleFailingPackages = {3, 17};
// Left unformatted; every other file is passed through gofmt -w once.
inline const std::vector<std::string> goModuleMessyFiles = {"pkg00/file5.go", "pkg06/file0.go", "pkg12/file5.go",
                                                            "pkg20/file2.go", "pkg25/file3.go"};

// How many packages and files a module has and what is wrong in it.
struct goModuleShape {
  int packages = goModulePackages;
  int sourcesPerPackage = goModuleSourcesPerPackage;
  int testedPackages = goModuleTestedPackages;  // the first ones have two test files
  std::vector<int> failingPackages = goModuleFailingPackages;
  std::vector<std::string> messyFiles = goModuleMessyFiles;
  int vetFindingPackage = goModulePackages - 1;  // -1: none
};

// The test-run module: every package tested, every test passing.
inline const goModuleShape goTestRunModule = {.packages = 6,
                                              .sourcesPerPackage = 4,
                                              .testedPackages = 6,
                                              .failingPackages = {},
                                              .messyFiles = {},
                                              .vetFindingPackage = -1};

inline std::string goPackageName(int p) { return (p < 10 ? "pkg0" : "pkg") + std::to_string(p); }

inline bool writeTextFile(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && ok;
}

// One source file: a small record type with methods and a few helpers; the
// first file of a package uses the previous package of its group of five.
inline std::string goSourceFile(int p, int f, bool messy, bool vetFinding) {
  const std::string k = std::to_string(f);
  const bool importsPrevious = f == 0 && p % 5 != 0;
  std::string s = "package " + goPackageName(p) + "\n\nimport (\n\t\"fmt\"\n\t\"sort\"\n\t\"strings\"\n";
  if (importsPrevious) s += "\n\t\"example.com/benchmod/" + goPackageName(p - 1) + "\"\n";
  s += ")\n\n";
  s += "// Record" + k + " is a named counter with tags.\n";
  s += "type Record" + k + " struct {\n\tName string\n\tCount int\n\tTags []string\n}\n\n";
  s += "// NewRecord" + k + " makes an empty record.\n";
  s += "func NewRecord" + k + "(name string) *Record" + k + " { return &Record" + k + "{Name: name} }\n\n";
  s += "// Add records one tag.\n";
  s += "func (r *Record" + k + ") Add(tag string) {\n\tr.Tags = append(r.Tags, tag)\n\tr.Count++\n}\n\n";
  s += "// String shows the record with its sorted tags.\n";
  s += "func (r *Record" + k +
       ") String() string {\n\ttags := append([]string(nil), r.Tags...)\n"
       "\tsort.Strings(tags)\n\treturn fmt.Sprintf(\"%s(%d): %s\", r.Name, r.Count, strings.Join(tags, \",\"))\n}\n\n";
  s += "// Sum" + k + " adds the values.\n";
  if (messy) {
    s += "func  Sum" + k +
         "( values []int ) int {\n  total := 0\n  for _,v := range values { total += v }\n"
         "  return total\n}\n\n";
  } else {
    s += "func Sum" + k +
         "(values []int) int {\n\ttotal := 0\n\tfor _, v := range values {\n\t\ttotal += v\n\t}\n"
         "\treturn total\n}\n\n";
  }
  s += "// Filter" + k + " keeps the values above the limit.\n";
  s += "func Filter" + k +
       "(values []int, limit int) []int {\n\tvar kept []int\n\tfor _, v := range values {\n"
       "\t\tif v > limit {\n\t\t\tkept = append(kept, v)\n\t\t}\n\t}\n\treturn kept\n}\n\n";
  s += "// Words" + k + " splits and lower-cases a sentence.\n";
  s += "func Words" + k +
       "(text string) []string {\n\tvar out []string\n\tfor _, w := range strings.Fields(text) {\n"
       "\t\tout = append(out, strings.ToLower(strings.Trim(w, \".,;:!?\")))\n\t}\n\treturn out\n}\n";
  if (importsPrevious) {
    s += "\n// Chained adds through the previous package.\n";
    s += "func Chained(values []int) int { return " + goPackageName(p - 1) + ".Sum0(values) + 1 }\n";
  }
  if (vetFinding && f == 1) {
    // A vet finding (printf verb of the wrong type) in a package without tests.
    s += "\n// Describe formats a count.\nfunc Describe(name string) string { return fmt.Sprintf(\"%d items\", name) "
         "}\n";
  }
  return s;
}

inline std::string goTestFile(int p, int f, bool failing) {
  const std::string k = std::to_string(f);
  std::string s = "package " + goPackageName(p) + "\n\nimport \"testing\"\n\n";
  s += "func TestSum" + k + "(t *testing.T) {\n\tif got := Sum" + k +
       "([]int{1, 2, 3}); got != " + (failing ? "7" : "6") + " {\n\t\tt.Errorf(\"Sum" + k + " = %d, want " +
       (failing ? "7" : "6") + "\", got)\n\t}\n}\n\n";
  s += "func TestFilter" + k + "(t *testing.T) {\n\tif got := Filter" + k +
       "([]int{1, 5, 9}, 4); len(got) != 2 {\n\t\tt.Errorf(\"Filter" + k + " kept %v\", got)\n\t}\n}\n\n";
  s += "func TestRecord" + k + "(t *testing.T) {\n\tr := NewRecord" + k +
       "(\"x\")\n\tr.Add(\"b\")\n\tr.Add(\"a\")\n\tif r.String() != \"x(2): a,b\" {\n\t\tt.Errorf(\"got %s\", "
       "r)\n\t}\n}\n";
  return s;
}

// Writes a module of the given shape under `root`; the files to pass
// through gofmt -w go to `toFormat` (absolute paths).
inline bool writeGoModule(const std::string& root, const goModuleShape& shape, std::vector<std::string>& toFormat) {
  if (!writeTextFile(root + "/go.mod", "module example.com/benchmod\n\ngo 1.19\n")) return false;
  for (int p = 0; p < shape.packages; ++p) {
    const std::string dir = root + "/" + goPackageName(p);
    if (::mkdir(dir.c_str(), 0755) != 0) return false;
    for (int f = 0; f < shape.sourcesPerPackage; ++f) {
      const std::string rel = goPackageName(p) + "/file" + std::to_string(f) + ".go";
      bool messy = false;
      for (const auto& m : shape.messyFiles) messy = messy || m == rel;
      if (!writeTextFile(root + "/" + rel, goSourceFile(p, f, messy, p == shape.vetFindingPackage))) return false;
      if (!messy) toFormat.push_back(root + "/" + rel);
    }
    if (p >= shape.testedPackages) continue;
    bool failing = false;
    for (int q : shape.failingPackages) failing = failing || q == p;
    for (int f = 0; f < 2; ++f) {
      const std::string path = dir + "/file" + std::to_string(f) + "_test.go";
      if (!writeTextFile(path, goTestFile(p, f, failing && f == 0))) return false;
      toFormat.push_back(path);
    }
  }
  return true;
}

// The diagnostic-run module.
inline bool writeGoBenchModule(const std::string& root, std::vector<std::string>& toFormat) {
  return writeGoModule(root, goModuleShape{}, toFormat);
}

}  // namespace bench
