// The developer tools process end to end, driven by the host program as a
// real child: load, the catalogue in order, manage_job, unload, exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "tools/process_harness.h"

namespace {

// Starts the host program as a child with the developer tools application behind it, then checks
// the JSON documents it prints, one per line, and its exit status. This function turns that output
// into documents, failing the test on a line that is not JSON but going on with the rest; find
// then picks a document by its top-level key. Call documents are read by position, in the order
// the calls were given, and later calls see what earlier ones left behind. One test runs the
// application without the host to check how it fails.
std::vector<base::Json> documents(const std::string& jsonl) {
  std::vector<base::Json> docs;
  std::istringstream in(jsonl);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    auto doc = base::parseJson(line);
    EXPECT_TRUE(doc.ok()) << line;
    if (doc.ok()) docs.push_back(std::move(*doc));
  }
  return docs;
}

// Returns the first document that has the key, or null when none has. The pointer goes into docs,
// so it holds only while that vector lives unchanged, and callers assert it is not null before
// use.
const base::Json* find(const std::vector<base::Json>& docs, std::string_view key) {
  for (const auto& d : docs) {
    if (d.contains(key)) return &d;
  }
  return nullptr;
}

// No toolchain is installed behind the tests' back.
constexpr const char* noInstall = R"({"auto_install_dependencies": false})";

// Gives each test a data directory path of its own process. The directory is named and cleared but
// not created, so a test that passes it straight to the host also shows that it gets created.
class ApplicationE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // share the name, which is why it is cleared both before and after each.
    dataDir_ = std::filesystem::temp_directory_path() / ("devtools-e2e-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dataDir_);
  }
  void TearDown() override { std::filesystem::remove_all(dataDir_); }
  std::filesystem::path dataDir_;
};

TEST_F(ApplicationE2ETest, LoadsListsJobsAndExitsCleanly) {
  testsupport::ProcessHarness host({VEXLIN_HOST_PATH, "--jsonl", "--config", noInstall, "--data-dir", dataDir_.string(), "--list-tools",
                                    "--call", R"(manage_job={"action":"list"})", "--call",
                                    R"(manage_job={"action":"status","job_id":"missing"})", "--keep-going", "--",
                                    DEVELOPER_TOOLS_PATH});
  int status = host.finish();
  auto docs = documents(host.out());
  const base::Json* loaded = find(docs, "loaded");
  ASSERT_NE(loaded, nullptr) << host.out() << host.err();
  // Compared as a whole vector, so the order of the catalogue counts as well as its contents.
  const std::vector<std::string> names = {
      "devtools_info",   "install_app",  "open_workspace",   "inspect_workspace", "configure_workspace",
      "search_code",     "run_diagnostics", "apply_code_action", "list_tasks",     "run_task",
      "run_tests",       "manage_job",   "inspect_vcs",      "apply_vcs_action",  "manage_dependencies",
      "run_quality_scan", "request_api", "run_utility",      "configure_automation", "automation_status"};
  EXPECT_EQ((*loaded)["loaded"]["tools"].get<std::vector<std::string>>(), names);
  EXPECT_EQ((*loaded)["loaded"]["plugin_id"], "developer-tools");
  EXPECT_EQ((*loaded)["loaded"]["caps_granted"].size(), 8u);

  std::vector<base::Json> calls;
  for (const auto& d : docs) {
    if (d.contains("call")) calls.push_back(d);
  }
  ASSERT_EQ(calls.size(), 2u) << host.out();
  EXPECT_EQ(calls[0]["result"]["success"], true);
  // With a fresh data directory and automatic installation off there are no jobs, and the list
  // then reads as null, not as an empty array.
  EXPECT_TRUE(calls[0]["result"]["data"]["jobs"].is_null());
  EXPECT_EQ(calls[1]["result"]["success"], false);
  EXPECT_EQ(calls[1]["result"]["error"], "job not found: missing");

  // This is the application's own exit code as the host saw it. It stays 0 although a tool failed,
  // unlike the host's status below.
  const base::Json* exit = find(docs, "exit");
  ASSERT_NE(exit, nullptr) << host.out();
  EXPECT_EQ((*exit)["exit"]["code"], 0);
  // The host reports the failed call with a non-zero status of its own.
  EXPECT_NE(status, 0);
  EXPECT_TRUE(std::filesystem::exists(dataDir_ / "developer-tools.db"));
  // The mask leaves just the read, write and execute bits, which must be 0700: nothing for group
  // or others.
  EXPECT_EQ(std::filesystem::status(dataDir_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(ApplicationE2ETest, ServingFailureIsOneLineAndStatusOne) {
  // Standard input at its end before the hello answer: serving fails.
  testsupport::ProcessHarness app({DEVELOPER_TOOLS_PATH});
  int status = app.finish();
  EXPECT_EQ(status, 1);
  // The whole of standard error is compared, so one extra line of logging would fail the test.
  EXPECT_EQ(app.err(), "developer tools application: system.hello: pluginbus: connection closed\n");
}

TEST_F(ApplicationE2ETest, WorkspaceToolsThroughTheHost) {
  // The project and the application's data are siblings under dataDir_, so the data files stay out
  // of the workspace and TearDown removes both.
  auto project = dataDir_ / "project";
  std::filesystem::create_directories(project);
  { std::ofstream(project / "go.mod") << "module example.com/e2e\n"; }
  testsupport::ProcessHarness host({VEXLIN_HOST_PATH, "--jsonl", "--config", noInstall, "--data-dir", (dataDir_ / "data").string(), "--workspace",
                                    project.string(), "--call", R"(inspect_workspace={"section":"overview"})", "--call",
                                    "open_workspace={\"root\":\"" + project.string() + "\"}", "--call",
                                    R"(inspect_workspace={"section":"toolchains"})", "--call",
                                    R"(inspect_workspace={"section":"Tasks"})", "--keep-going", "--", DEVELOPER_TOOLS_PATH});
  // The status is not checked, because the last call is meant to fail and makes it non-zero.
  host.finish();
  std::vector<base::Json> calls;
  for (const auto& d : documents(host.out())) {
    if (d.contains("call")) calls.push_back(d);
  }
  ASSERT_EQ(calls.size(), 4u) << host.out() << host.err();
  // The load opened the configured root (generation 1); opening it again
  // raises the generation.
  EXPECT_EQ(calls[0]["result"]["data"]["workspace"]["generation"], 1);
  // The go.mod is the project's only file, so the language can come from nothing else.
  EXPECT_EQ(calls[0]["result"]["data"]["workspace"]["languages"], base::Json::array({"go"}));
  EXPECT_EQ(calls[1]["result"]["data"]["workspace"]["generation"], 2);
  std::vector<std::string> names;
  for (const auto& d : calls[2]["result"]["data"]["dependencies"]) names.push_back(d["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"git", "go", "goimports", "gopls", "rg"}));
  // The message quotes the section just as it was given, capital letter included.
  EXPECT_EQ(calls[3]["result"]["error"], "unsupported workspace section \"Tasks\"");
}

}  // namespace

namespace {

// A diagnostic run over the wire: the job's result, then the open finding
// as inspect_workspace shows it, in the stored record's key order.
TEST_F(ApplicationE2ETest, RunsDiagnosticsAndShowsTheOpenFindings) {
  // This project lies beside dataDir_, where TearDown does not reach, so the test clears it
  // itself, before use and again once the host has ended.
  const std::filesystem::path project = dataDir_.string() + "-project";
  std::filesystem::remove_all(project);
  std::filesystem::create_directories(project / "messy");
  // Each temporary stream is flushed and closed at the end of its statement, so both files are
  // complete before the host starts.
  std::ofstream(project / "go.mod") << "module example.com/e2e\n\ngo 1.19\n";
  // The doubled space and the space inside the parentheses are what gofmt would change, which
  // gives the one finding expected below.
  std::ofstream(project / "messy" / "messy.go") << "package messy\nfunc  F( ) int { return 1 }\n";
  testsupport::ProcessHarness host({VEXLIN_HOST_PATH, "--jsonl", "--config", noInstall, "--data-dir", dataDir_.string(), "--workspace",
                                    project.string(), "--call",
                                    R"(run_diagnostics={"targets":["messy/messy.go"],"checks":["format"]})",
                                    "--call", R"(inspect_workspace={"section":"diagnostics"})", "--",
                                    DEVELOPER_TOOLS_PATH});
  const int status = host.finish();
  // Removed before the first assertion, so that a failed one cannot leave the project behind.
  std::filesystem::remove_all(project);
  EXPECT_EQ(status, 0) << host.err();
  std::vector<base::Json> calls;
  for (const auto& d : documents(host.out())) {
    if (d.contains("call")) calls.push_back(d);
  }
  ASSERT_EQ(calls.size(), 2u) << host.out();
  const base::Json& run = calls[0]["result"]["data"];
  EXPECT_EQ(run["status"], "succeeded") << run.dump();
  // The data directory starts empty, so the finding has not been seen before and counts as new.
  EXPECT_EQ(run["result"]["new_count"], 1);
  EXPECT_EQ(run["result"]["diagnostics"][0]["source"], "gofmt");
  EXPECT_EQ(run["result"]["diagnostics"][0]["path"], "messy/messy.go");

  const std::string output = calls[1]["result"].value("output", "");
  // The quotes are part of the search, so a longer key that merely ends in ID does not match.
  const auto id = output.find("\"ID\"");
  const auto source = output.find("\"Source\"");
  const auto path = output.find("\"Path\": \"messy/messy.go\"");
  const auto resolved = output.find("\"ResolvedAt\": null");
  ASSERT_NE(id, std::string::npos) << output;
  // A missing text gives npos, the largest offset, which would pass as coming after Path. Source
  // and Path need no such check, since npos in either fails one of the comparisons below.
  ASSERT_NE(resolved, std::string::npos) << output;
  EXPECT_LT(id, source);
  EXPECT_LT(source, path);
  EXPECT_LT(path, resolved);
}

}  // namespace

namespace {

// Loading starts the automatic toolchain installation with or without a
// workspace; here git and ripgrep, which every project wants, are present,
// so the job ends ready without installing anything.
TEST_F(ApplicationE2ETest, LoadingChecksTheToolchainsInTheBackground) {
  // No configuration is passed, so automatic installation stays at its default. The pause gives
  // the background job time to finish before the jobs are listed.
  testsupport::ProcessHarness host({VEXLIN_HOST_PATH, "--jsonl", "--data-dir", dataDir_.string(), "--call",
                                    R"(install_app={"action":"status"})", "--pause", "3s", "--call",
                                    R"(manage_job={"action":"list","kind":"dependency_install"})", "--call",
                                    "devtools_info", "--", DEVELOPER_TOOLS_PATH});
  // There is no --keep-going here and a failed call would make the status non-zero, so this also
  // covers the install_app call, whose answer is not looked at.
  ASSERT_EQ(host.finish(), 0) << host.out() << host.err();
  std::vector<base::Json> calls;
  for (auto& d : documents(host.out())) {
    if (d.contains("call")) calls.push_back(d);
  }
  ASSERT_EQ(calls.size(), 3u) << host.out();
  const base::Json& jobs = calls[1]["result"]["data"]["jobs"];
  ASSERT_EQ(jobs.size(), 1u) << host.out();
  EXPECT_EQ(jobs[0]["kind"], "dependency_install");
  EXPECT_EQ(jobs[0]["status"], "succeeded") << host.out();
  EXPECT_EQ(jobs[0]["message"], "All Developer Tools dependencies are ready");
  const base::Json& info = calls[2]["result"]["data"];
  // The whole object is compared, so once the job has ended status must be its only key.
  EXPECT_EQ(info["dependency_install"], base::Json::parse(R"({"status": "idle"})"));
  EXPECT_EQ(info["version"], "0.1.0");
}

}  // namespace
