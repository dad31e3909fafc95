// The language filter's table, the quoting of literal text, the symbol
// pattern and the match record's JSON form.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "devtools/search/code_search.h"
#include "devtools/search/line_matcher.h"
#include "devtools/search/search_patterns.h"

namespace devtools {
namespace {

TEST(LanguageExtension, NamesMapToTheirExtensionAndAnythingElseStays) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"go", "go"},     {"Golang", "go"},     {"js", "js"},       {"JavaScript", "js"}, {"ts", "ts"},
      {"typescript", "ts"}, {"py", "py"},     {"Python", "py"},   {".py", "py"},        {".PY", "py"},
      {"rs", "rs"},     {"rust", "rs"},       {"kt", "kt"},       {"kotlin", "kt"},     {"cs", "cs"},
      {"csharp", "cs"}, {"C++", "cpp"},       {"cpp", "cpp"},     {"java", "java"},     {"vue", "vue"},
      {".vue", "vue"},  {"", ""},             {"..py", ".py"},    {".", ""},            {"Shell", "shell"},
  };
  for (const auto& [language, extension] : cases) {
    EXPECT_EQ(languageExtension(language), extension) << language;
  }
}

TEST(QuoteRegexMeta, EscapesTheMetacharactersAndNothingElse) {
  EXPECT_EQ(quoteRegexMeta(R"(a.b+c*d?e(f)g|h[i]j{k}l^m$n\o)"), R"(a\.b\+c\*d\?e\(f\)g\|h\[i\]j\{k\}l\^m\$n\\o)");
  EXPECT_EQ(quoteRegexMeta("-#&~ \"'/:é"), "-#&~ \"'/:é");
  EXPECT_EQ(quoteRegexMeta(""), "");
}

TEST(SymbolPattern, IsAKeywordWhiteSpaceAndTheQuotedName) {
  EXPECT_EQ(symbolPattern("Run"), R"(\b(?:func|type|class|interface|struct|enum|def|fn|trait|const|let|var)\s+Run\b)");
  EXPECT_EQ(symbolPattern("a.b"), R"(\b(?:func|type|class|interface|struct|enum|def|fn|trait|const|let|var)\s+a\.b\b)");
}

TEST(MayHoldLineAnchors, ReadsClassesEscapesAndQuotingAsPlainText) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"(errors\.New\("[^"]*"\))", false}, {"a$", true},          {"^a", true},          {"(?m:x^)", true},
      {"[$^]", false},                     {R"(\$5\^)", false},     {R"(\Qa^b$\E)", false}, {R"(\Qa^b)", false},
      {R"(\Qa\E^)", true},                {R"(\Aa)", true},         {R"(a\z)", true},        {R"(a\\z)", false},
      {"[]^]x", false},                    {"[^]^]$", true},         {"[[:^alpha:]]x", false}, {"[[:]^foo:]", true},
      {R"([\]^]x)", false},                {R"(\p{^Greek})", true},  {"a\\", true},         {"a\\\\", false},
      {"[abc", true},                      {"\\", true},           {"", false},
  };
  for (const auto& [pattern, anchors] : cases) {
    EXPECT_EQ(mayHoldLineAnchors(pattern), anchors) << pattern;
  }
}

TEST(CodeSearchMatch, WritesItsKeysInDeclaredOrder) {
  const codeSearchMatch match{.Path = "src/a.go", .Line = 3, .Column = 6, .Text = "func Run() <x>", .Match = "Run",
                              .MatchStart = 5, .MatchEnd = 8};
  std::string out;
  base::JsonWriter w(out);
  writeJson(w, match);
  EXPECT_EQ(out,
            R"({"path":"src/a.go","line":3,"column":6,"text":"func Run() \u003cx\u003e","match":"Run",)"
            R"("match_start":5,"match_end":8})");
}

}  // namespace
}  // namespace devtools
