// A generated Python project for the benchmarks: pyproject.toml and a
// package of 200 files (the package's __init__.py and a module beside it,
// 9 subpackages of an __init__.py and 21 modules each), modules of a few
// dozen lines with classes, comprehensions and f-strings, one of them with a
// syntax error. Beside the package, what a real checkout holds that is not
// its sources: a virtual environment (.venv) and one under another name
// (found by its pyvenv.cfg), and __pycache__ folders, each with files.
#pragma once

#include <sys/stat.h>

#include <string>

#include "go_bench_module.h"  // writeTextFile

namespace bench {

inline constexpr int pythonPackageFiles = 200;
inline constexpr const char* pythonBrokenModule = "benchpkg/sub04/mod07.py";

inline std::string pythonModule(int sub, int m, bool broken) {
  const std::string k = std::to_string(sub) + "_" + std::to_string(m);
  std::string s = "\"\"\"Records and helpers, part " + k + ".\"\"\"\n\nfrom dataclasses import dataclass, field\n\n\n";
  s += "@dataclass\nclass Record" + k +
       ":\n    name: str\n    count: int = 0\n    tags: list = field(default_factory=list)\n\n";
  s += "    def add(self, tag):\n        self.tags.append(tag)\n        self.count += 1\n\n";
  s += "    def __str__(self):\n        return f\"{self.name}({self.count}): {','.join(sorted(self.tags))}\"\n\n\n";
  s += "def total" + k + "(values):\n    return sum(v for v in values if v is not None)\n\n\n";
  s += "def above" + k + "(values, limit):\n    return [v for v in values if v > limit]\n\n\n";
  s += "def words" + k + "(text):\n    return [w.strip(\".,;:!?\").lower() for w in text.split()]\n\n\n";
  s += broken ? "def table" + k + "(rows:\n    return {}\n"
              : "def table" + k + "(rows):\n    return {r[0]: r[1:] for r in rows}\n";
  return s;
}

inline bool makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

// Writes the project under `root` (an existing directory).
inline bool writePythonBenchProject(const std::string& root) {
  if (!writeTextFile(root + "/pyproject.toml", "[project]\nname = \"benchpkg\"\nversion = \"0.1.0\"\n")) return false;
  const std::string package = root + "/benchpkg";
  if (!makeDirectory(package) || !writeTextFile(package + "/__init__.py", "\"\"\"The package.\"\"\"\n")) return false;
  int written = 1;
  if (!writeTextFile(package + "/top.py", pythonModule(99, 0, false))) return false;
  ++written;
  for (int sub = 0; sub < 9; ++sub) {
    const std::string dir = package + "/sub0" + std::to_string(sub);
    if (!makeDirectory(dir) || !writeTextFile(dir + "/__init__.py", "from .mod00 import *\n")) return false;
    ++written;
    for (int m = 0; m < 21; ++m, ++written) {
      const std::string rel =
          "benchpkg/sub0" + std::to_string(sub) + "/mod" + (m < 10 ? "0" : "") + std::to_string(m) + ".py";
      if (!writeTextFile(root + "/" + rel, pythonModule(sub, m, rel == pythonBrokenModule))) return false;
    }
    if (!makeDirectory(dir + "/__pycache__") || !writeTextFile(dir + "/__pycache__/stale.py", "def stale(:\n")) {
      return false;
    }
  }
  if (written != pythonPackageFiles) return false;
  // Not the project's sources: left out of the check.
  for (const std::string env : {"/.venv", "/py311"}) {
    const std::string site = root + env + "/lib/python3.11/site-packages";
    if (!makeDirectory(root + env) || !makeDirectory(root + env + "/lib") ||
        !makeDirectory(root + env + "/lib/python3.11") || !makeDirectory(site)) {
      return false;
    }
    if (!writeTextFile(root + env + "/pyvenv.cfg", "home = /usr/bin\n")) return false;
    for (int m = 0; m < 20; ++m) {
      if (!writeTextFile(site + "/dep" + std::to_string(m) + ".py", "def dep(:\n")) return false;
    }
  }
  return true;
}

}  // namespace bench
