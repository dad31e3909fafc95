// Project detection on a generated monorepo of about 100,000 files in 10,000
// directories with a few hundred marker files, against find(1) walking the
// same tree with the same pruning (ignored directory names, depth limit) and
// the same marker name tests, started as a child process in the same run
// (limit: 1.5 times). The tree is generated once per run under the
// temporary directory and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "devtools/workspace/project_detection.h"
#include "ratio_reporter.h"

extern char** environ;

namespace {

std::string treeRoot;
std::size_t markerFiles = 0;

bool writeFile(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = content.empty() || ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  return ok;
}

bool makeDir(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

// One marker of a rotating kind, with the content detection reads.
bool writeMarker(const std::string& dir, std::size_t n) {
  static const char* const kinds[] = {"go.mod", "package.json", "pyproject.toml", "Cargo.toml",
                                      "Makefile", "CMakeLists.txt", "pom.xml"};
  const std::string name = kinds[n % 7];
  std::string content;
  if (name == "package.json") {
    content = R"({"name":"pkg)" + std::to_string(n) +
              R"(","scripts":{"build":"tsc -b","test":"vitest run","lint":"eslint .","dev":"vite"},)"
              R"("devDependencies":{"typescript":"^5.4.0","vitest":"^1.6.0"}})";
  } else if (name == "pyproject.toml") {
    content = "[project]\nname = \"svc\"\n\n[tool.poetry]\nname = \"svc\"\n";
  } else if (name == "go.mod") {
    content = "module example.com/svc\n\ngo 1.22\n";
  }
  ++markerFiles;
  return writeFile(dir + "/" + name, content);
}

// 10 + 100 + 1,000 + 9,000 directories; ten plain files in each directory of
// the two lowest levels (100,000 files); a marker in every third directory of
// the third level; and node_modules, .git and build trees that both walks
// must prune.
bool generateTree(const std::string& root) {
  std::size_t third = 0;
  for (int a = 0; a < 10; ++a) {
    const std::string da = root + "/area" + std::to_string(a);
    if (!makeDir(da)) return false;
    for (int b = 0; b < 10; ++b) {
      const std::string db = da + "/pkg" + std::to_string(b);
      if (!makeDir(db)) return false;
      if (b == 0) {
        // A pruned dependency tree per area.
        for (const char* ignored : {"/node_modules", "/.git", "/build"}) {
          const std::string di = db + ignored;
          if (!makeDir(di)) return false;
          for (int k = 0; k < 5; ++k) {
            const std::string dk = di + "/dep" + std::to_string(k);
            if (!makeDir(dk) || !writeFile(dk + "/package.json", "{}")) return false;
            for (int f = 0; f < 10; ++f) {
              if (!writeFile(dk + "/index" + std::to_string(f) + ".js", "")) return false;
            }
          }
        }
      }
      for (int c = 0; c < 10; ++c) {
        const std::string dc = db + "/mod" + std::to_string(c);
        if (!makeDir(dc)) return false;
        if (third++ % 3 == 0 && !writeMarker(dc, third)) return false;
        for (int f = 0; f < 10; ++f) {
          if (!writeFile(dc + "/source" + std::to_string(f) + ".txt", "")) return false;
        }
        for (int d = 0; d < 9; ++d) {
          const std::string dd = dc + "/part" + std::to_string(d);
          if (!makeDir(dd)) return false;
          for (int f = 0; f < 10; ++f) {
            if (!writeFile(dd + "/file" + std::to_string(f) + ".go", "")) return false;
          }
        }
      }
    }
  }
  return writeFile(root + "/go.mod", "module example.com/mono\n");
}

// find with the walk's pruning: ignored directory names in any letter case
// and no directory entered below depth 6. With `markerTests`, it prints the
// marker files as detection looks for them; without, every entry it visits.
std::vector<std::string> findArguments(bool markerTests) {
  std::vector<std::string> a = {"find", treeRoot, "-maxdepth", "7", "(", "-type", "d", "("};
  const char* ignored[] = {".git", ".hg", ".svn", ".idea", ".vscode", ".cache", ".next", ".turbo", ".venv",
                           "venv", "node_modules", "vendor", "dist", "build", "target", "coverage", "__pycache__"};
  for (std::size_t i = 0; i < std::size(ignored); ++i) {
    if (i > 0) a.emplace_back("-o");
    a.insert(a.end(), {"-iname", ignored[i]});
  }
  a.insert(a.end(), {")", "-prune", ")", "-o"});
  if (!markerTests) {
    a.emplace_back("-print");
    return a;
  }
  a.insert(a.end(), {"(", "!", "-type", "d", "("});
  const char* markers[] = {"go.mod",   "go.work",       "package.json", "pyproject.toml",   "requirements.txt",
                           "setup.py", "Cargo.toml",    "pom.xml",      "build.gradle",     "build.gradle.kts",
                           "CMakeLists.txt", "Package.swift", "Gemfile", "composer.json", "pubspec.yaml",
                           "main.tf",  "Makefile",      "justfile"};
  for (const char* marker : markers) a.insert(a.end(), {"-name", marker, "-o"});
  a.insert(a.end(), {"-iname", "*.sln", "-o", "-iname", "*.csproj", ")", "-print", ")"});
  return a;
}

// Runs find with its output into a pipe; the number of lines it printed, or
// -1 on failure.
long runFind(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  long lines = 0;
  char chunk[65536];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) lines += chunk[i] == '\n';
  }
  ::close(fds[0]);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return lines;
}

void BM_DetectProject(benchmark::State& state) {
  std::size_t components = 0;
  for (auto _ : state) {
    devtools::workspaceDetection found = devtools::detectProject(treeRoot);
    components = found.Components.size();
    benchmark::DoNotOptimize(found);
  }
  // Every generated marker is its own component (the root's go.mod too).
  if (components != markerFiles) state.SkipWithError("detection missed markers");
  state.counters["components"] = static_cast<double>(components);
}

// The same walk and the same name tests, printing the markers.
void BM_FindSamePruning(benchmark::State& state) {
  const std::vector<std::string> args = findArguments(true);
  long lines = 0;
  for (auto _ : state) {
    lines = runFind(args);
    if (lines < 0) {
      state.SkipWithError("find failed");
      break;
    }
  }
  if (lines >= 0 && static_cast<std::size_t>(lines) != markerFiles) state.SkipWithError("find missed markers");
  state.counters["markers"] = static_cast<double>(lines);
}

// A stricter floor: the same walk listing every entry it visits, without
// any name test beyond the pruning.
void BM_FindPruningOnly(benchmark::State& state) {
  const std::vector<std::string> args = findArguments(false);
  long lines = 0;
  for (auto _ : state) {
    lines = runFind(args);
    if (lines < 0) {
      state.SkipWithError("find failed");
      break;
    }
  }
  state.counters["entries"] = static_cast<double>(lines);
}

}  // namespace

BENCHMARK(BM_DetectProject)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FindSamePruning)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FindPruningOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string pattern = (std::filesystem::temp_directory_path() / "devtools-detect-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "project_detection_bench: cannot create a temporary directory\n");
    return 1;
  }
  treeRoot = pattern;
  const bool generated = generateTree(treeRoot);
  ++markerFiles;  // the root's go.mod
  int status = 0;
  if (!generated) {
    std::fprintf(stderr, "project_detection_bench: cannot generate the tree under %s\n", treeRoot.c_str());
    status = 1;
  } else {
    bench::RatioReporter reporter(
        "detectProject / find with the same pruning (100,000 files, 10,000 directories, same run; target <= 1.5):",
        {{"against find with the same pruning and marker tests, wall time", "BM_DetectProject", "BM_FindSamePruning",
          bench::atMost(1.5)},
         {"against find with the same pruning listing every entry, wall time", "BM_DetectProject",
          "BM_FindPruningOnly"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(treeRoot, ignored);
  return status;
}
