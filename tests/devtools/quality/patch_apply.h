// A patch handed to the real git apply in a directory, from a file outside
// it, so that the directory holds nothing but what the patch changes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "devtools/core/command_runner.h"

namespace qualitytest {

// "" when git apply (with --check: git apply --check) took the patch in
// `dir`; else what went wrong, with git's standard error.
inline std::string gitApply(const std::string& dir, const std::string& patch, bool checkOnly) {
  std::string file = "/tmp/devtools-patch-XXXXXX";
  const int fd = ::mkstemp(file.data());
  if (fd < 0) return "cannot make a patch file";
  ::close(fd);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << patch;
  std::vector<std::string> args = {"apply"};
  if (checkOnly) args.push_back("--check");
  args.push_back(file);
  auto [run, err] = devtools::runCommand(base::background(), nullptr, "git", args, dir, nullptr,
                                         std::chrono::seconds(60), 0);
  ::unlink(file.c_str());
  if (err) return err.text() + "\n" + run.Stderr;
  return "";
}

}  // namespace qualitytest
