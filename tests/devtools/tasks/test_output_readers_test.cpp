// The readers of test runners' output over what go test, pytest and node's
// test runner really printed (captured under testdata/outputs, the project
// root written @ROOT@), over jest's and vitest's reports in the form their
// default reporters print, and over broken, cut and hostile output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "devtools/diagnostics/diagnostics_app_fixture.h"
#include "devtools/tasks/test_output_readers.h"

namespace devtools {
namespace {

std::string captured(const std::string& name, const std::string& root) {
  std::ifstream in(std::string(DEVTOOLS_DIAGNOSTICS_TESTDATA_DIR) + "/../../tasks/testdata/outputs/" + name,
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string body = text.str();
  EXPECT_FALSE(body.empty()) << name;
  for (size_t at = body.find("@ROOT@"); at != std::string::npos; at = body.find("@ROOT@", at)) {
    body.replace(at, 6, root);
  }
  return body;
}

std::string describe(const std::optional<testReport>& report) {
  if (!report) return "(none)";
  return testReportJson(*report).dump(1);
}

testReport expected(int64_t passed, int64_t failed, int64_t skipped, std::vector<testFailure> failures) {
  return testReport{passed, failed, skipped, std::move(failures)};
}

class TestOutputReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = diagnosticstest::makeTempDir("test-output-readers");
    ASSERT_FALSE(root_.empty());
    diagnosticstest::writeTreeFile(root_, "go.mod", "module example.com/sample\n\ngo 1.19\n");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  testOutput output(const std::string& out, const std::string& err = "") {
    out_ = out;
    err_ = err;
    return testOutput{out_, err_, testOutputPlace{root_, root_}};
  }

  void expectReport(const std::optional<testReport>& got, const testReport& want, const std::string& name) {
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_EQ(testReportJson(*got), testReportJson(want)) << name << ": " << describe(got);
  }

  std::string root_;
  std::string out_;
  std::string err_;
};

TEST_F(TestOutputReadersTest, GoTestCountsTopLevelTestsAndListsWhereEachFailed) {
  const testReport want = expected(
      2, 4, 1,
      {{"TestFail", "m_test.go", 9, "want 1, got 2"},
       {"TestSub/b", "m_test.go", 16, "b broke\nsecond line"},
       {"example.com/sample/broken", "broken/b_test.go", 5, "x declared but not used"},
       {"TestPanic", "sub/s_test.go", 9, "panic: assignment to entry in nil map"}});
  for (const char* form : {"go-verbose", "go-json"}) {
    const std::string name(form);
    expectReport(readGoTestOutput(output(captured(name + ".out", root_), captured(name + ".err", root_))), want, name);
  }
  // Without -v no line names a passing test: that output cannot be counted.
  EXPECT_EQ(describe(readGoTestOutput(output(captured("go-plain.out", root_), captured("go-plain.err", root_)))),
            "(none)");
}

TEST_F(TestOutputReadersTest, GoTestOutputThatCountsNothingOrIsNotGoTest) {
  // Packages without tests, and a filter that matched none, are zero tests.
  expectReport(readGoTestOutput(output("?   \texample.com/sample/cmd\t[no test files]\n"
                                       "testing: warning: no tests to run\nPASS\n"
                                       "ok  \texample.com/sample\t0.002s [no tests to run]\n")),
               expected(0, 0, 0, {}), "no tests");
  // A test printing what looks like a package line does not end its package.
  expectReport(readGoTestOutput(output("=== RUN   TestA\nok all good\nFAIL now\n    a_test.go:3: broke\n"
                                       "--- FAIL: TestA (0.00s)\nFAIL\nFAIL\texample.com/sample\t0.1s\n")),
               expected(0, 1, 0, {{"TestA", "a_test.go", 3, "broke"}}), "lookalike");
  // A test binary that exits in a test: that test failed.
  expectReport(readGoTestOutput(output("=== RUN   TestA\n--- PASS: TestA (0.00s)\n=== RUN   TestExits\n"
                                       "FAIL\texample.com/sample/sub\t0.003s\n")),
               expected(1, 1, 0, {{"TestExits", "", 0, ""}}), "exits");
  for (const char* other : {"", "PASS\n", "hello\nworld\n", "ok  \texample.com/sample\t0.004s\n",
                            "1 passed in 0.01s\n", "# tests 1\n# pass 1\n"}) {
    EXPECT_EQ(describe(readGoTestOutput(output(other))), "(none)") << other;
  }
}

TEST_F(TestOutputReadersTest, PytestCountsItsSummaryAndListsEachFailureAtItsOwnLine) {
  expectReport(readPytestOutput(output(captured("pytest.out", root_))),
               expected(3, 4, 1,
                        {{"test_two", "tests/test_a.py", 8, "AssertionError: x should be four\nassert 3 == 4"},
                         {"test_param[2]", "tests/test_a.py", 23, "assert 2 == 1"},
                         {"TestGroup::test_helper", "tests/test_b.py", 6, "ValueError: bad value 2"},
                         {"test_four", "tests/test_a.py", 16, "RuntimeError: fixture broke"}}),
               "pytest");
  expectReport(readPytestOutput(output(captured("pytest-quiet.out", root_))),
               expected(1, 1, 0, {{"TestGroup::test_helper", "tests/test_b.py", 6, "ValueError: bad value 2"}}),
               "quiet");
  expectReport(readPytestOutput(output(captured("pytest-collect.out", root_))),
               expected(0, 1, 0,
                        {{"tests/test_c.py", "tests/test_c.py", 1,
                          "  File \"" + root_ + "/tests/test_c.py\", line 1\n    def test_x(:\n               ^\n"
                                                "SyntaxError: invalid syntax"}}),
               "collection error");
}

TEST_F(TestOutputReadersTest, PytestSummaryWordsAndOtherOutput) {
  struct {
    std::string line;
    std::optional<testReport> want;
  } cases[] = {
      {"=== 1 passed, 5 deselected in 0.00s ===", expected(1, 0, 0, {})},
      {"2 xfailed, 1 xpassed, 3 warnings in 1.20s (0:00:01)", expected(1, 0, 2, {})},
      {"============================ no tests ran in 0.00s =============================", expected(0, 0, 0, {})},
      {"==== 2 errors in 0.10s ====", expected(0, 2, 0, {})},
      {"3 apples, 2 passed in 0.1s", std::nullopt},
      {"passed in 0.1s", std::nullopt},
      {"=== 99999999999999999999 passed in 0.1s ===", std::nullopt},
      {"test session starts", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<testReport> got = readPytestOutput(output("collected 2 items\n" + c.line + "\n"));
    EXPECT_EQ(describe(got), describe(c.want)) << c.line;
  }
}

TEST_F(TestOutputReadersTest, NodeTestRunnerInTapAndSpecForm) {
  const testReport tap = expected(2, 2, 2,
                                  {{"subtracts", "test/a.test.js", 5, "three minus one\n\n2 !== 1"},
                                   {"group > inner bad", "test/a.test.js", 10, "boom\nsecond"}});
  expectReport(readNodeTestOutput(output(captured("node-tap.out", root_))), tap, "tap");
  const testReport spec = expected(2, 2, 2,
                                   {{"subtracts", "test/a.test.js", 5,
                                     "AssertionError [ERR_ASSERTION]: three minus one\n\n2 !== 1"},
                                    {"inner bad", "test/a.test.js", 10, "Error: boom\nsecond"}});
  expectReport(readNodeTestOutput(output(captured("node-spec.out", root_))), spec, "spec");
  const std::string pytest = captured("pytest.out", root_);
  for (const std::string& other : {std::string(), std::string("TAP version 13\nok 1 - a\n"), std::string("# tests\n"), pytest}) {
    EXPECT_EQ(describe(readNodeTestOutput(output(other))), "(none)") << other;
  }
}

TEST_F(TestOutputReadersTest, JestAndVitestSummariesInTheirReportersForm) {
  const std::string jest =
      "FAIL src/sum.test.js\n"
      "  sums\n"
      "    \u2713 adds (2 ms)\n"
      "    \u2715 subtracts (3 ms)\n"
      "    \u25cb skipped later\n"
      "\n"
      "  \u25cf sums \u203a subtracts\n"
      "\n"
      "    expect(received).toBe(expected) // Object.is equality\n"
      "\n"
      "    Expected: 1\n"
      "    Received: 2\n"
      "\n"
      "       5 |   });\n"
      "       6 |   test('subtracts', () => {\n"
      "    >  7 |     expect(3 - 1).toBe(1);\n"
      "         |                   ^\n"
      "\n"
      "      at Object.toBe (node_modules/expect/build/index.js:1:1)\n"
      "      at Object.toBe (src/sum.test.js:7:19)\n"
      "\n"
      "Test Suites: 1 failed, 1 total\n"
      "Tests:       1 failed, 1 skipped, 1 passed, 3 total\n"
      "Snapshots:   0 total\n";
  // jest reports on standard error.
  expectReport(readJestOutput(output("", jest)),
               expected(1, 1, 1,
                        {{"sums \u203a subtracts", "src/sum.test.js", 7,
                          "expect(received).toBe(expected) // Object.is equality\n\nExpected: 1\nReceived: 2"}}),
               "jest");
  const std::string vitest =
      " \u276f src/sum.test.ts (3 tests | 1 failed | 1 skipped) 4ms\n"
      "   \u00d7 sums > subtracts 3ms\n"
      "\n"
      " FAIL  src/sum.test.ts > sums > subtracts\n"
      "AssertionError: expected 2 to be 1 // Object.is equality\n"
      "\n"
      "- Expected\n"
      "+ Received\n"
      "\n"
      " \u276f src/sum.test.ts:7:19\n"
      "      7|     expect(3 - 1).toBe(1);\n"
      "\n"
      " Test Files  1 failed (1)\n"
      "      Tests  1 failed | 1 passed | 1 skipped (3)\n";
  expectReport(readVitestOutput(output(vitest)),
               expected(1, 1, 1,
                        {{"sums > subtracts", "src/sum.test.ts", 7,
                          "AssertionError: expected 2 to be 1 // Object.is equality"}}),
               "vitest");
  EXPECT_EQ(describe(readJestOutput(output(vitest))), "(none)");
  EXPECT_EQ(describe(readVitestOutput(output("", jest))), "(none)");
}

TEST_F(TestOutputReadersTest, AtMostFiftyFailuresAreListedWhileAllAreCounted) {
  std::string verbose;
  for (int i = 0; i < 400; i++) {
    verbose += "=== RUN   Test" + std::to_string(i) + "\n    a_test.go:" + std::to_string(i + 1) + ": " +
               std::string(10000, 'x') + "\n--- FAIL: Test" + std::to_string(i) + " (0.00s)\n";
  }
  verbose += "FAIL\nFAIL\texample.com/sample\t0.1s\n";
  std::optional<testReport> report = readGoTestOutput(output(verbose));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->failed, 400);
  ASSERT_EQ(report->failures.size(), maxListedFailures);
  EXPECT_EQ(report->failures.back().line, 50);
  EXPECT_EQ(report->failures.front().message.size(), maxFailureMessageBytes);
}

// Every reader over every captured output cut anywhere, with bytes turned
// into others, and over random bytes: each returns, never more than fifty
// failures, and every listed line is 0 or more.
TEST_F(TestOutputReadersTest, CutAndScrambledOutputNeverBreaksAReader) {
  const testOutputReader readers[] = {readGoTestOutput, readPytestOutput, readNodeTestOutput, readJestOutput,
                                      readVitestOutput};
  std::vector<std::string> samples;
  for (const char* name : {"go-verbose.out", "go-json.out", "go-plain.out", "pytest.out", "pytest-collect.out",
                           "node-tap.out", "node-spec.out"}) {
    samples.push_back(captured(name, root_));
  }
  std::mt19937 random(29);
  for (int i = 0; i < 20; i++) {
    std::string noise(1 + random() % 3000, '\0');
    for (char& c : noise) c = static_cast<char>(random() % 256);
    samples.push_back(noise);
  }
  samples.push_back(std::string(3 << 20, '_') + " ___\n");
  samples.push_back("=== RUN   " + std::string(1 << 20, 'T') + "\n");
  samples.push_back(std::string(5000, ' ') + "# Subtest: deep\n" + std::string(5000, ' ') + "not ok 1 - deep\n");
  size_t reads = 0;
  for (const std::string& sample : samples) {
    for (size_t cut = 0; cut <= sample.size(); cut += 1 + sample.size() / 40) {
      std::string broken = sample.substr(0, cut);
      if (!broken.empty()) broken[broken.size() / 2] = static_cast<char>(random() % 256);
      for (testOutputReader reader : readers) {
        std::optional<testReport> report = reader(output(broken, broken));
        reads++;
        if (!report) continue;
        EXPECT_LE(report->failures.size(), maxListedFailures);
        for (const testFailure& failure : report->failures) EXPECT_GE(failure.line, 0);
      }
    }
  }
  EXPECT_GT(reads, 1000u);
}

}  // namespace
}  // namespace devtools
