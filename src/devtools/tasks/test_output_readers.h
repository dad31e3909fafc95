// Readers of what test runners print: go test (its plain and verbose text,
// and -json), pytest, node's test runner (TAP and spec reporters), and the
// summaries of jest and vitest. Each gives the run's tests when the output
// is in its runner's form, and nothing otherwise. They read outside input:
// any bytes are taken, lines and counts are bounded, nothing throws.
#pragma once

#include <optional>
#include <string_view>

#include "devtools/tasks/test_report.h"

namespace devtools {

// One run's two output streams and where it ran.
struct testOutput {
  std::string_view out;
  std::string_view err;
  testOutputPlace place;
};

using testOutputReader = std::optional<testReport> (*)(const testOutput& output);

// go test: counts the top-level tests of "--- PASS/FAIL/SKIP:" lines (so
// only output that names each test, verbose or -json, can be read; plain
// output cannot, unless every package it names has no tests or failed to
// build), a test that started and never ended in a failed package counting
// as failed. It lists each failing test with the last "file:line:" message
// it printed, or its panic at the first frame of the stack in the
// workspace; a test that failed only through its subtests is left for them.
// A package that failed to build is one failure at the compiler's first
// error. File names are read in their package's directory, found through
// the go.mod of the run's directory.
std::optional<testReport> readGoTestOutput(const testOutput& output);

// pytest: the counts of its final summary line ("2 failed, 1 passed,
// 1 skipped, 1 error in 0.1s"; errors count as failed, xfailed as skipped,
// xpassed as passed), failures from its "FAILED"/"ERROR" summary lines, each
// with the line of its traceback in its own file and the "E" lines of its
// report.
std::optional<testReport> readPytestOutput(const testOutput& output);

// node --test: the "# tests"/"ℹ tests" summary (cancelled counts as failed,
// todo as skipped); failures from TAP's "not ok" entries (suites that
// failed only through their tests left out) or the "failing tests" list of
// its default human-readable reporter, each at the first stack frame in the
// project's own code.
std::optional<testReport> readNodeTestOutput(const testOutput& output);

// jest: its "Tests:" summary line (on either stream) and its "●" failure
// headers, each at the first stack frame in the project's own code.
std::optional<testReport> readJestOutput(const testOutput& output);

// vitest: its "Tests" summary line and its " FAIL  file > test" headers,
// each at the first "❯ file:line:column" under it.
std::optional<testReport> readVitestOutput(const testOutput& output);

}  // namespace devtools
