// The search tool loaded beside the workspace tools on a private data
// directory, with a project tree in a second temporary directory, for tests
// that search real files with the real rg and with the built-in scan.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devtools/diagnostics/diagnostics_app_fixture.h"
#include "devtools/search/code_search.h"
#include "devtools/search/search_tools.h"

namespace searchtest {

class searchToolTest : public diagnosticstest::diagnosticsAppTest {
 protected:
  void offerMore(diagnosticstest::diagnosticsHarness& harness) override {
    harness.offer(devtools::searchTools(harness.services()));
  }

  // A search_code call; the failure text, or "" with the result's data and
  // the output text the host is sent.
  struct answer {
    std::string error;
    base::Json data;
    std::string output;
  };
  answer search(const base::Json& args, const base::ContextPtr& ctx = base::background()) {
    auto outcome = app_->Execute(ctx, "search_code", args);
    if (outcome.error) return {outcome.error.text(), base::Json(), ""};
    if (!outcome.value) return {"no result", base::Json(), ""};
    if (!outcome.value->Success) return {outcome.value->Error, base::Json(), ""};
    return {"", plain(outcome.value->Data.value_or(base::Json())), outcome.value->Output};
  }

  // From now on rg is a recorded path that does not exist, so the tool
  // finds no rg and the built-in scan answers.
  void withoutRipgrep() { setDependencyPath("rg", data_ + "/no-such-dir/rg"); }

  // From now on rg is a stand-in: this shell script, recorded as rg's path.
  void ripgrepStandin(const std::string& script) {
    const std::string path = data_ + "/rg-standin";
    diagnosticstest::writeTreeFile(data_, "rg-standin", "#!/bin/sh\n" + script);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    setDependencyPath("rg", path);
  }

  // The workspace record the plain functions take.
  devtools::workspaceState workspace() const {
    devtools::workspaceState ws;
    ws.Root = root_;
    return ws;
  }

  devtools::codeSearchQuery query(const std::string& text, const std::string& mode = "text", int64_t limit = 100) const {
    return devtools::codeSearchQuery{.query = text, .mode = mode, .language = "", .targets = {root_}, .limit = limit};
  }
};

// A small file's bytes ("" when it cannot be read).
inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The matches of a result's "matches" list (null gives none).
inline std::vector<devtools::codeSearchMatch> matchRecords(const base::Json& matches) {
  std::vector<devtools::codeSearchMatch> records;
  if (!matches.is_array()) return records;
  for (const auto& m : matches) {
    records.push_back(devtools::codeSearchMatch{.Path = m["path"].get<std::string>(),
                                                .Line = m["line"].get<int64_t>(),
                                                .Column = m["column"].get<int64_t>(),
                                                .Text = m["text"].get<std::string>(),
                                                .Match = m["match"].get<std::string>(),
                                                .MatchStart = m["match_start"].get<int64_t>(),
                                                .MatchEnd = m["match_end"].get<int64_t>()});
  }
  return records;
}

// "path:line:column:match" of each match, the leading "./" that ripgrep
// puts before paths below the root target dropped, sorted: both engines'
// answers compare equal in this form when they found the same.
inline std::vector<std::string> matchKeys(const std::vector<devtools::codeSearchMatch>& matches) {
  std::vector<std::string> keys;
  for (const auto& m : matches) {
    std::string path = m.Path;
    if (path.rfind("./", 0) == 0) path.erase(0, 2);
    keys.push_back(path + ":" + std::to_string(m.Line) + ":" + std::to_string(m.Column) + ":" + m.Match);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

inline std::vector<std::string> matchKeys(const base::Json& matches) { return matchKeys(matchRecords(matches)); }

}  // namespace searchtest
