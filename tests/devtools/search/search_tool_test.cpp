// search_code over real trees, answered by the real rg and by the built-in
// scan: arguments and their refusals, the modes, the filters, the limit and
// the shape of the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "search_fixture.h"

namespace searchtest {
namespace {

using base::Json;

// The answers of the same call with rg found on the search path and with rg
// missing; the first must come from ripgrep, the second from the scan.
struct engineAnswers {
  std::string ripgrepError;
  Json ripgrep;
  std::string fallbackError;
  Json fallback;
};

class searchCodeTest : public searchToolTest {
 protected:
  engineAnswers bothEngines(const Json& args) {
    engineAnswers answers;
    auto first = search(args);
    answers.ripgrepError = first.error;
    answers.ripgrep = first.data;
    withoutRipgrep();
    auto second = search(args);
    answers.fallbackError = second.error;
    answers.fallback = second.data;
    setDependencyPath("rg", "");
    if (first.error.empty()) {
      EXPECT_EQ(first.data["engine"], "ripgrep") << first.data.dump();
    }
    if (second.error.empty()) {
      EXPECT_EQ(second.data["engine"], "go-fallback") << second.data.dump();
    }
    return answers;
  }
};

TEST_F(searchCodeTest, DefinitionIsTheCataloguedOne) {
  devtools::testing::toolHarness harness;
  std::vector<devtools::toolSpec> tools = devtools::searchTools(harness.services());
  ASSERT_EQ(tools.size(), 1u);
  const pluginsdk::ToolDef& def = tools[0].definition;
  EXPECT_EQ(def.Name, "search_code");
  EXPECT_EQ(def.Description,
            "在 workspace 内搜索文本或近似符号。优先使用 App 自动准备的 ripgrep，缺失时使用安全的 Go 降级扫描。");
  const Json strings = Json::object({{"type", "string"}});
  const std::vector<pluginsdk::ToolParam> expected = {
      {.Name = "query", .Type = "string", .Description = "搜索文本或正则表达式", .Required = true},
      {.Name = "mode",
       .Type = "string",
       .Description = "text=正则文本；literal=字面量；symbol=近似声明搜索",
       .Enum = {"text", "literal", "symbol"},
       .Default = Json("text")},
      {.Name = "paths", .Type = "array", .Description = "相对 workspace 的文件或目录范围", .Items = strings},
      {.Name = "language", .Type = "string", .Description = "可选语言/扩展名过滤"},
      {.Name = "limit", .Type = "integer", .Description = "最大结果数，1-1000", .Default = Json(100.0)},
  };
  EXPECT_EQ(def.Parameters, expected);
  EXPECT_FALSE(def.ParallelGroup.has_value());
  EXPECT_FALSE(def.Internal);
  EXPECT_FALSE(tools[0].checkDecoding(Json::object({{"query", "x"}})));
}

TEST_F(searchCodeTest, CallsFailBeforeAnySearchRuns) {
  app_ = diagnosticstest::newHarness();
  offerMore(*app_);
  ASSERT_FALSE(app_->OnLoad(base::background(), Json::object({{"data_dir", data_}})));
  EXPECT_EQ(search(Json::object({{"query", "x"}})).error,
            "no workspace is open; call open_workspace with the project root");
  ASSERT_FALSE(app_->OnUnload(base::background()));

  load();
  // A search that ran would leave this file behind.
  ripgrepStandin("touch \"$0.ran\"\nexit 1\n");
  const std::string parent = std::filesystem::path(root_).parent_path().string();
  std::filesystem::create_directory_symlink("/etc", path("escape"));
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object({{"query", "  "}}), "query is required"},
      {Json::object(), "query is required"},
      {Json::object({{"query", "x"}, {"paths", "src"}}), "paths must be an array of strings"},
      {Json::object({{"query", ""}, {"paths", "src"}}), "query is required"},
      {Json::object({{"query", "x"}, {"paths", Json::array({"src", "../x"})}}),
       "target is outside workspace: " + parent + "/x"},
      {Json::object({{"query", "x"}, {"paths", Json::array({"escape"})}}),
       "target is outside workspace: " + root_ + "/escape"},
      {Json::object({{"query", "x"}, {"paths", Json::array({"/etc"})}}), "target is outside workspace: /etc"},
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(search(args).error, message) << args.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(data_ + "/rg-standin.ran"));
}

TEST_F(searchCodeTest, LimitIsClampedToOneAndToAThousand) {
  std::string many;
  for (int i = 0; i < 1200; ++i) many += "hit " + std::to_string(i) + "\n";
  write("many.txt", many);
  load();
  for (int64_t limit : {0, -5}) {
    auto answers = bothEngines(Json::object({{"query", "hit"}, {"limit", limit}}));
    for (const Json* data : {&answers.ripgrep, &answers.fallback}) {
      EXPECT_EQ((*data)["count"], 1.0) << limit;
      EXPECT_EQ((*data)["truncated"], true) << limit;
      EXPECT_EQ((*data)["matches"].size(), 1u) << limit;
    }
  }
  auto answers = bothEngines(Json::object({{"query", "hit"}, {"limit", 5000}}));
  for (const Json* data : {&answers.ripgrep, &answers.fallback}) {
    EXPECT_EQ((*data)["count"], 1000.0);
    EXPECT_EQ((*data)["truncated"], true);
    EXPECT_EQ((*data)["matches"].size(), 1000u);
  }
  // The scan keeps the first lines of the file in order.
  EXPECT_EQ(answers.fallback["matches"][999]["text"], "hit 999");
  auto exact = search(Json::object({{"query", "hit 11..$"}, {"limit", 100}}));
  EXPECT_EQ(exact.data["count"], 100.0);
  EXPECT_EQ(exact.data["truncated"], true);
}

TEST_F(searchCodeTest, LiteralModeMatchesTheDotOnlyAsADot) {
  write("notes.txt", "a.b axb\n");
  load();
  auto literal = bothEngines(Json::object({{"query", "a.b"}, {"mode", "literal"}}));
  for (const Json* data : {&literal.ripgrep, &literal.fallback}) {
    EXPECT_EQ(matchKeys((*data)["matches"]), std::vector<std::string>{"notes.txt:1:1:a.b"}) << data->dump();
    EXPECT_EQ((*data)["mode"], "literal");
  }
  auto text = bothEngines(Json::object({{"query", "a.b"}}));
  for (const Json* data : {&text.ripgrep, &text.fallback}) {
    EXPECT_EQ(matchKeys((*data)["matches"]), (std::vector<std::string>{"notes.txt:1:1:a.b", "notes.txt:1:5:axb"}));
    EXPECT_EQ((*data)["mode"], "text");
  }
  // Any other mode searches like text and is echoed as sent.
  auto other = bothEngines(Json::object({{"query", "a.b"}, {"mode", " regex "}}));
  for (const Json* data : {&other.ripgrep, &other.fallback}) {
    EXPECT_EQ((*data)["count"], 2.0);
    EXPECT_EQ((*data)["mode"], "regex");
  }
}

TEST_F(searchCodeTest, SymbolModeFindsTheDeclaredNameAsAWholeWord) {
  write("run.go", "package run\n\nfunc Run() {}\nfunc Runner() {}\nvar x = Run()\n");
  write("app.py", "def   Run(self):\n    pass\nclass RunTwice:\n");
  write("calc.js", "let total.sum = 1\nconst total$ = 2\n");
  load();
  auto run = bothEngines(Json::object({{"query", " Run "}, {"mode", "symbol"}}));
  for (const Json* data : {&run.ripgrep, &run.fallback}) {
    EXPECT_EQ(matchKeys((*data)["matches"]), (std::vector<std::string>{"app.py:1:1:def   Run", "run.go:3:1:func Run"}))
        << data->dump();
    EXPECT_EQ((*data)["query"], "Run");
  }
  // Metacharacters of the name are escaped so that ripgrep accepts the
  // pattern and both read them literally.
  auto dotted = bothEngines(Json::object({{"query", "total.sum"}, {"mode", "symbol"}}));
  for (const Json* data : {&dotted.ripgrep, &dotted.fallback}) {
    EXPECT_EQ(matchKeys((*data)["matches"]), std::vector<std::string>{"calc.js:1:1:let total.sum"});
  }
}

TEST_F(searchCodeTest, AQueryHoldingANulByteIsAnsweredByTheScan) {
  write("a.txt", std::string("a\0b\nab\n", 6));
  load();
  // rg is never started with an argument a NUL byte would cut short.
  auto found = search(Json::object({{"query", std::string("a\0b", 3)}, {"mode", "literal"}}));
  ASSERT_EQ(found.error, "");
  EXPECT_EQ(found.data["engine"], "go-fallback");
  EXPECT_EQ(matchKeys(found.data["matches"]), std::vector<std::string>{"a.txt:1:1:" + std::string("a\0b", 3)});
}

TEST_F(searchCodeTest, PatternsNeitherEngineReadsFailWithAClearMessage) {
  write("a.txt", "xx aa\n");
  load();
  // Look-around and backreferences are refused by rg (exit code 2) and then
  // by RE2; so are broken classes and group names RE2 does not know.
  for (const std::string pattern : {"(?=x)", "(?<!x)a", "(a)\\1", "[", "a{2,1}", "(?<n>a)"}) {
    auto answers = bothEngines(Json::object({{"query", pattern}}));
    EXPECT_EQ(answers.ripgrepError.rfind("invalid search pattern: ", 0), 0u) << pattern << ": " << answers.ripgrepError;
    EXPECT_EQ(answers.fallbackError, answers.ripgrepError) << pattern;
  }
  EXPECT_EQ(search(Json::object({{"query", "(?=x)"}})).error, "invalid search pattern: invalid perl operator: (?=");
}

TEST_F(searchCodeTest, PatternsOnlyRe2ReadsAreAnsweredByTheScan) {
  write("a.txt", "a.b axb\nline one\n");
  load();
  // \Q...\E quoting is RE2's alone: rg refuses it and the scan answers.
  auto quoted = search(Json::object({{"query", "\\Qa.b\\E"}}));
  ASSERT_EQ(quoted.error, "");
  EXPECT_EQ(quoted.data["engine"], "go-fallback");
  EXPECT_EQ(matchKeys(quoted.data["matches"]), std::vector<std::string>{"a.txt:1:1:a.b"});
  // A line feed in the pattern is refused by rg; no line holds one.
  auto newline = search(Json::object({{"query", "b\\nline"}}));
  ASSERT_EQ(newline.error, "");
  EXPECT_EQ(newline.data["engine"], "go-fallback");
  EXPECT_EQ(newline.data["count"], 0.0);
}

TEST_F(searchCodeTest, TheScanNeverReportsFilesInIgnoredDirectories) {
  for (const std::string dir : {"node_modules/pkg", ".git", "vendor/lib", "build", "dist", "target", "__pycache__",
                                ".venv", "src/node_modules", "src/Vendor"}) {
    write(dir + "/hidden.js", "needle\n");
  }
  write("src/main.js", "needle\n");
  write(".env", "needle\n");
  load();
  withoutRipgrep();
  auto found = search(Json::object({{"query", "needle"}}));
  ASSERT_EQ(found.error, "");
  EXPECT_EQ(found.data["engine"], "go-fallback");
  EXPECT_EQ(matchKeys(found.data["matches"]), (std::vector<std::string>{".env:1:1:needle", "src/main.js:1:1:needle"}));
  // Named as the target itself, an ignored directory is searched (but not
  // the ignored directories below it).
  write("node_modules/pkg/build/deeper.js", "needle\n");
  auto named = search(Json::object({{"query", "needle"}, {"paths", Json::array({"node_modules"})}}));
  EXPECT_EQ(matchKeys(named.data["matches"]), std::vector<std::string>{"node_modules/pkg/hidden.js:1:1:needle"});
}

TEST_F(searchCodeTest, LanguageFilterTakesNamesAndExtensions) {
  write("a.py", "needle\n");
  write("sub/b.py", "needle\n");
  write("c.js", "needle\n");
  write("d.pyc", "needle\n");
  write("py", "needle\n");
  write("e.py.txt", "needle\n");
  load();
  for (const std::string language : {"Python", ".py", "py", " PY "}) {
    auto answers = bothEngines(Json::object({{"query", "needle"}, {"language", language}}));
    for (const Json* data : {&answers.ripgrep, &answers.fallback}) {
      EXPECT_EQ(matchKeys((*data)["matches"]), (std::vector<std::string>{"a.py:1:1:needle", "sub/b.py:1:1:needle"}))
          << language << ": " << data->dump();
    }
  }
  auto javascript = bothEngines(Json::object({{"query", "needle"}, {"language", "JavaScript"}}));
  EXPECT_EQ(matchKeys(javascript.ripgrep["matches"]), std::vector<std::string>{"c.js:1:1:needle"});
  EXPECT_EQ(matchKeys(javascript.fallback["matches"]), std::vector<std::string>{"c.js:1:1:needle"});
}

TEST_F(searchCodeTest, NoMatchGivesCountZeroAndNullMatches) {
  write("a.txt", "nothing to see\n");
  load();
  auto answers = bothEngines(Json::object({{"query", "needle"}}));
  for (const Json* data : {&answers.ripgrep, &answers.fallback}) {
    EXPECT_EQ((*data)["count"], 0.0);
    EXPECT_EQ((*data)["truncated"], false);
    ASSERT_TRUE(data->contains("matches"));
    EXPECT_TRUE((*data)["matches"].is_null());
  }
  auto shown = search(Json::object({{"query", "needle"}}));
  EXPECT_NE(shown.output.find("\"matches\": null"), std::string::npos) << shown.output;
}

TEST_F(searchCodeTest, LimitReachedInsideOneLinesMatchesStopsThere) {
  write("row.txt", "x x x x x x x x x x\nx\n");
  load();
  auto answers = bothEngines(Json::object({{"query", "x"}, {"limit", 3}}));
  for (const Json* data : {&answers.ripgrep, &answers.fallback}) {
    EXPECT_EQ(matchKeys((*data)["matches"]), (std::vector<std::string>{"row.txt:1:1:x", "row.txt:1:3:x", "row.txt:1:5:x"}))
        << data->dump();
    EXPECT_EQ((*data)["truncated"], true);
  }
}

TEST_F(searchCodeTest, BothEnginesFindTheSameMatches) {
  write("server/http.go", "func ServeHandler() {}\nfunc (s *S) ErrorHandler() { // Handler\n");
  write("server/util/strings.go", "// héllo wörld Handler\r\nfunc nope() {}\r\n");
  write("web/app.ts", "export const clickHandler = () => {};\nfunction keyHandler() {}\n");
  write(".hidden/conf", "Handler Handler\n");
  write("README", "no match here\n");
  load();
  struct searchCase {
    std::string query;
    std::string mode;
    std::vector<std::string> paths;
  };
  const std::vector<searchCase> cases = {
      {"\\w+Handler", "text", {}},
      {"Handler", "literal", {}},
      {"(s *S)", "literal", {}},
      {"ServeHandler", "symbol", {}},
      {"wörld", "text", {"server"}},
      {"func", "text", {"server/http.go", "web"}},
      {"[a-z]+\\(", "text", {}},
  };
  for (const searchCase& c : cases) {
    Json args = Json::object({{"query", c.query}, {"mode", c.mode}});
    if (!c.paths.empty()) args["paths"] = c.paths;
    auto answers = bothEngines(args);
    ASSERT_EQ(answers.ripgrepError, "") << c.query;
    ASSERT_EQ(answers.fallbackError, "") << c.query;
    EXPECT_FALSE(matchKeys(answers.ripgrep["matches"]).empty()) << c.query;
    EXPECT_EQ(matchKeys(answers.ripgrep["matches"]), matchKeys(answers.fallback["matches"])) << c.query;
    EXPECT_EQ(answers.ripgrep["count"], answers.fallback["count"]) << c.query;
  }
  // Texts and offsets agree too, line endings dropped and columns in bytes.
  auto answers = bothEngines(Json::object({{"query", "wörld"}}));
  auto fromRipgrep = matchRecords(answers.ripgrep["matches"]);
  auto fromScan = matchRecords(answers.fallback["matches"]);
  ASSERT_EQ(fromRipgrep.size(), 1u);
  ASSERT_EQ(fromScan.size(), 1u);
  EXPECT_EQ(fromScan[0].Path, "server/util/strings.go");
  EXPECT_EQ(fromRipgrep[0].Path, "./server/util/strings.go");
  fromRipgrep[0].Path = fromScan[0].Path;
  EXPECT_EQ(fromRipgrep[0], fromScan[0]);
  EXPECT_EQ(fromScan[0].Text, "// héllo wörld Handler");
  EXPECT_EQ(fromScan[0].Column, 11);
  EXPECT_EQ(fromScan[0].MatchEnd, 16);
}

TEST_F(searchCodeTest, InvalidUtf8LinesComeOutWithReplacementCharacters) {
  write("bad.txt", "bad \xff\xfe needle x\n");
  load();
  auto answers = bothEngines(Json::object({{"query", "needle"}}));
  for (const Json* data : {&answers.ripgrep, &answers.fallback}) {
    ASSERT_EQ((*data)["count"], 1.0) << data->dump();
    EXPECT_EQ((*data)["matches"][0]["text"], "bad \xEF\xBF\xBD\xEF\xBF\xBD needle x");
    EXPECT_EQ((*data)["matches"][0]["match_start"], 7.0);
  }
  // RE2's \C takes any byte (rg refuses it), so the match itself holds the
  // invalid bytes; the text the host is sent replaces each of them.
  auto shown = search(Json::object({{"query", "bad \\C\\C"}}));
  ASSERT_EQ(shown.error, "");
  EXPECT_EQ(shown.data["engine"], "go-fallback");
  EXPECT_EQ(shown.data["matches"][0]["match"], "bad \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_NE(shown.output.find(R"("match": "bad \ufffd\ufffd")"), std::string::npos) << shown.output;
}

TEST_F(searchCodeTest, OptionLikeQueriesAndPathsAreSearchedNotObeyed) {
  const std::string outside = data_ + "/written-by-rg";
  write("flags.txt", "pass --output=" + outside + " along\n");
  write("--output=out/hit.txt", "needle\n");
  load();
  auto query = search(Json::object({{"query", "--output=" + outside}}));
  ASSERT_EQ(query.error, "");
  EXPECT_EQ(query.data["engine"], "ripgrep");
  EXPECT_EQ(matchKeys(query.data["matches"]), std::vector<std::string>{"flags.txt:1:6:--output=" + outside});
  auto dir = search(Json::object({{"query", "needle"}, {"paths", Json::array({"--output=out"})}}));
  ASSERT_EQ(dir.error, "");
  EXPECT_EQ(dir.data["engine"], "ripgrep");
  EXPECT_EQ(matchKeys(dir.data["matches"]), std::vector<std::string>{"--output=out/hit.txt:1:1:needle"});
  // Read as a path below the root that does not exist: rg is not given it
  // and the scan finds nothing there.
  auto missing = search(Json::object({{"query", "needle"}, {"paths", Json::array({"--output=" + outside})}}));
  ASSERT_EQ(missing.error, "");
  EXPECT_EQ(missing.data["count"], 0.0);
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(searchCodeTest, FilesOverTwoMiBAreSkippedByBothEngines) {
  const std::string filler(2 * 1024 * 1024, 'x');
  write("exact.txt", "needle\n" + filler.substr(7));
  write("over.txt", "needle\n" + filler.substr(6));
  write("small.txt", "needle\n");
  load();
  auto answers = bothEngines(Json::object({{"query", "needle"}}));
  for (const Json* data : {&answers.ripgrep, &answers.fallback}) {
    EXPECT_EQ(matchKeys((*data)["matches"]), (std::vector<std::string>{"exact.txt:1:1:needle", "small.txt:1:1:needle"}))
        << (*data)["engine"];
  }
}

TEST_F(searchCodeTest, LinksOutOfTheWorkspaceAreNotFollowed) {
  const std::string outside = diagnosticstest::makeTempDir("devtools-search-outside");
  diagnosticstest::writeTreeFile(outside, "secret.txt", "needle\n");
  std::filesystem::create_directory_symlink(outside, path("linked-dir"));
  std::filesystem::create_symlink(outside + "/secret.txt", path("linked-file.txt"));
  write("inside.txt", "needle\n");
  load();
  auto answers = bothEngines(Json::object({{"query", "needle"}}));
  for (const Json* data : {&answers.ripgrep, &answers.fallback}) {
    EXPECT_EQ(matchKeys((*data)["matches"]), std::vector<std::string>{"inside.txt:1:1:needle"}) << data->dump();
  }
  EXPECT_EQ(search(Json::object({{"query", "needle"}, {"paths", Json::array({"linked-dir"})}})).error,
            "target is outside workspace: " + root_ + "/linked-dir");
  std::filesystem::remove_all(outside);
}

TEST_F(searchCodeTest, AFailedRipgrepRunIsAnsweredByTheScan) {
  write("a.txt", "needle\n");
  load();
  ripgrepStandin("echo 'rg: broken' >&2\nexit 2\n");
  auto failed = search(Json::object({{"query", "needle"}}));
  ASSERT_EQ(failed.error, "");
  EXPECT_EQ(failed.data["engine"], "go-fallback");
  EXPECT_EQ(matchKeys(failed.data["matches"]), std::vector<std::string>{"a.txt:1:1:needle"});
  // Exit code 1 is ripgrep's "no match": its (empty) answer stands.
  ripgrepStandin("exit 1\n");
  auto none = search(Json::object({{"query", "needle"}}));
  ASSERT_EQ(none.error, "");
  EXPECT_EQ(none.data["engine"], "ripgrep");
  EXPECT_EQ(none.data["count"], 0.0);
}

TEST_F(searchCodeTest, ACancelledCallEndsTheScan) {
  write("a.txt", "needle\n");
  load();
  withoutRipgrep();
  auto cancelled = base::withCancel(base::background());
  cancelled.cancel();
  EXPECT_EQ(search(Json::object({{"query", "needle"}}), cancelled.ctx).error, "context canceled");
  EXPECT_EQ(search(Json::object({{"query", "needle"}})).data["count"], 1.0);
}

}  // namespace
}  // namespace searchtest
