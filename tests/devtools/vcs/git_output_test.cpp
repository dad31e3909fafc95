// The parsers of git's status, log and line-list output, on fixed texts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "devtools/core/argument_readers.h"
#include "devtools/vcs/git_output.h"

namespace devtools {
namespace {

statusEntry header(const std::string& value) { return {.Kind = "branch", .Value = value}; }

statusEntry fileLine(const std::string& kind, const std::string& raw) { return {.Kind = kind, .Raw = raw}; }

statusEntry fileLine(const std::string& kind, const std::string& raw, const std::string& xy, const std::string& path) {
  return {.Kind = kind, .XY = xy, .Path = path, .Raw = raw};
}

statusEntry untracked(const std::string& path, const std::string& raw) { return {.Kind = "?", .Path = path, .Raw = raw}; }

TEST(ParseGitStatusTest, EachKindOfLineBecomesItsEntry) {
  const std::string changed = "1 .M N... 100644 100644 100644 1111 2222 src/a.txt";
  const std::string renamed = "2 R. N... 100644 100644 100644 1111 2222 R100 new.txt\told.txt";
  const std::string conflicted = "u UU N... 100644 100644 100644 100644 1111 2222 3333 c.txt";
  struct Case {
    std::string name;
    std::string output;
    std::vector<statusEntry> want;
  };
  const std::vector<Case> cases = {
      {"branch headers", "# branch.oid 0123abcd\n# branch.head main\n",
       {header("branch.oid 0123abcd"), header("branch.head main")}},
      {"untracked file", "? notes.md\n", {statusEntry{.Kind = "?", .Path = "notes.md", .Raw = "? notes.md"}}},
      {"changed file", changed + "\n", {fileLine("1", changed, ".M", "src/a.txt")}},
      // A rename line names the file as it is now, then as it was.
      {"renamed file", renamed + "\n",
       {statusEntry{.Kind = "2", .XY = "R.", .Path = "new.txt", .OrigPath = "old.txt", .Raw = renamed}}},
      {"conflicted file", conflicted + "\n", {fileLine("u", conflicted, "UU", "c.txt")}},
      {"ignored file", "! build.log\n", {fileLine("!", "! build.log")}},
      {"short file line", "1 .M N... 100644\n", {fileLine("1", "1 .M N... 100644")}},
      {"one field", "lonely\n#\n", {}},
      {"blank lines", "\n   \n\t\n", {}},
      {"carriage returns", "# branch.head main\r\n? x.txt\r\n",
       {header("branch.head main"), statusEntry{.Kind = "?", .Path = "x.txt", .Raw = "? x.txt"}}},
      {"surrounding blanks trimmed", "   ? spaced.txt   \n", {statusEntry{.Kind = "?", .Path = "spaced.txt", .Raw = "? spaced.txt"}}},
      {"not git's shape: fields as they come", "1 .M  N... 100644 100644 100644 1111 2222 a b.txt\n",
       {fileLine("1", "1 .M  N... 100644 100644 100644 1111 2222 a b.txt", ".M", "b.txt")}},
      {"unknown kind of nine fields", "9 a b c d e f g h\n", {fileLine("9", "9 a b c d e f g h", "a", "h")}},
      {"rename line without the tab", "2 R. N... 100644 100644 100644 1111 2222 R100 new.txt\n",
       {fileLine("2", "2 R. N... 100644 100644 100644 1111 2222 R100 new.txt", "R.", "new.txt")}},
      {"rename line with an empty name", "2 R. N... 100644 100644 100644 1111 2222 R100 \told.txt\n",
       {fileLine("2", "2 R. N... 100644 100644 100644 1111 2222 R100 \told.txt", "R.", "old.txt")}},
      {"empty output", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseGitStatus(c.output), c.want) << c.name;
  }
}

// The path is the rest of the line after the fixed fields, so blanks in a
// name stay, and git's quoting of unusual names is undone.
TEST(ParseGitStatusTest, PathsAreWholeAndUnquoted) {
  const std::string fixed1 = "1 .M N... 100644 100644 100644 1111 2222 ";
  const std::string fixed2 = "2 R. N... 100644 100644 100644 1111 2222 R100 ";
  const std::string fixedU = "u UU N... 100644 100644 100644 100644 1111 2222 3333 ";
  struct Case {
    std::string name;
    std::string line;
    statusEntry want;
  };
  const std::vector<Case> cases = {
      {"untracked name with blanks", "? notes for  me.md", untracked("notes for  me.md", "? notes for  me.md")},
      {"untracked name starting with a blank", "?  lead.txt", untracked(" lead.txt", "?  lead.txt")},
      {"untracked name quoted for its bytes", "? \"\\303\\274n\\303\\257 code.txt\"",
       untracked("\xc3\xbcn\xc3\xaf code.txt", "? \"\\303\\274n\\303\\257 code.txt\"")},
      {"untracked name with a tab and a line feed", "? \"a\\tb\\nc\"", untracked("a\tb\nc", "? \"a\\tb\\nc\"")},
      {"changed name with blanks", fixed1 + "file with space.txt",
       fileLine("1", fixed1 + "file with space.txt", ".M", "file with space.txt")},
      {"changed name with a quote and a backslash", fixed1 + "\"say \\\"hi\\\" \\\\ bye\"",
       fileLine("1", fixed1 + "\"say \\\"hi\\\" \\\\ bye\"", ".M", "say \"hi\" \\ bye")},
      {"renamed names with blanks", fixed2 + "renamed main.go\tmain old.go",
       statusEntry{.Kind = "2", .XY = "R.", .Path = "renamed main.go", .OrigPath = "main old.go",
                   .Raw = fixed2 + "renamed main.go\tmain old.go"}},
      {"renamed names both quoted", fixed2 + "\"n\\303\\251\"\t\"o\\303\\251\"",
       statusEntry{.Kind = "2", .XY = "R.", .Path = "n\xc3\xa9", .OrigPath = "o\xc3\xa9",
                   .Raw = fixed2 + "\"n\\303\\251\"\t\"o\\303\\251\""}},
      {"unmerged name with blanks", fixedU + "c f.txt", fileLine("u", fixedU + "c f.txt", "UU", "c f.txt")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseGitStatus(c.line + "\n"), std::vector<statusEntry>{c.want}) << c.name;
  }
}

TEST(UnquoteGitPathTest, UndoesGitsQuotingAndLeavesEverythingElse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain.txt", "plain.txt"},
      {"with blank.txt", "with blank.txt"},
      {"\"\\a\\b\\t\\n\\v\\f\\r\\\"\\\\\"", "\a\b\t\n\v\f\r\"\\"},
      {"\"\\303\\251t\\303\\251\"", "\xc3\xa9t\xc3\xa9"},
      {"\"\\377\\001\"", "\xff\x01"},
      // Not git's quoting: unchanged.
      {"\"", "\""},
      {"\"\"", "\"\""},
      {"\"open", "\"open"},
      {"\"ends in a backslash\\\"", "\"ends in a backslash\\\""},
      {"\"bare \" inside\"", "\"bare \" inside\""},
      {"\"\\400\"", "\"\\400\""},
      {"\"\\12\"", "\"\\12\""},
      {"\"\\q\"", "\"\\q\""},
      {"\"a\" \"b\"", "\"a\" \"b\""},
  };
  for (const auto& [quoted, want] : cases) {
    EXPECT_EQ(unquoteGitPath(quoted), want) << quoted;
  }
}

TEST(ParseGitStatusTest, EntriesKeepTheOrderOfTheOutput) {
  const std::vector<statusEntry> entries = parseGitStatus("? b.txt\n# branch.head main\n? a.txt\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Path, "b.txt");
  EXPECT_EQ(entries[1].Kind, "branch");
  EXPECT_EQ(entries[2].Path, "a.txt");
}

TEST(ParseGitStatusTest, EntriesAreWrittenWithTheirKeysInOrderAndNothingAbsent) {
  const std::vector<statusEntry> entries =
      parseGitStatus("# branch.head main\n? n.txt\n1 M. N... 100644 100644 100644 1111 2222 a.txt\n! skip\n");
  auto text = base::encodeJson(recordList(entries));
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text,
            R"([{"kind":"branch","value":"branch.head main"},)"
            R"({"kind":"?","path":"n.txt","raw":"? n.txt"},)"
            R"({"kind":"1","xy":"M.","path":"a.txt","raw":"1 M. N... 100644 100644 100644 1111 2222 a.txt"},)"
            R"({"kind":"!","raw":"! skip"}])");
  EXPECT_TRUE(recordList(parseGitStatus("")).is_null());
}

commitRecord commit(const std::string& hash, const std::string& subject) {
  return {hash, "Ann Author", "ann@example.com", "2024-01-02T03:04:05+02:00", subject};
}

std::string logLine(const std::string& hash, const std::string& subject) {
  return hash + "\tAnn Author\tann@example.com\t2024-01-02T03:04:05+02:00\t" + subject;
}

TEST(ParseGitLogTest, LinesOfFivePartsBecomeCommits) {
  struct Case {
    std::string name;
    std::string output;
    std::vector<commitRecord> want;
  };
  const std::vector<Case> cases = {
      {"two commits", logLine("aaa", "first") + "\n" + logLine("bbb", "second"),
       {commit("aaa", "first"), commit("bbb", "second")}},
      {"tabs stay in the subject", logLine("aaa", "tab\there\tand there"), {commit("aaa", "tab\there\tand there")}},
      {"empty subject", logLine("aaa", ""), {commit("aaa", "")}},
      {"four parts skipped", "aaa\tAnn\tann@example.com\t2024-01-02\n" + logLine("bbb", "kept"),
       {commit("bbb", "kept")}},
      {"blank lines skipped", "\n" + logLine("aaa", "x") + "\n\n", {commit("aaa", "x")}},
      {"carriage return dropped", logLine("aaa", "crlf") + "\r\n", {commit("aaa", "crlf")}},
      {"empty output", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseGitLog(c.output), c.want) << c.name;
  }
}

TEST(ParseGitLogTest, ALineOfSixtyFourKibibytesEndsTheReading) {
  const std::string first = logLine("aaa", "first");
  const std::string fits = logLine("bbb", "");
  const std::string fitting = fits + std::string(64 * 1024 - 1 - fits.size(), 's');
  const std::string tooLong = fitting + "s";
  EXPECT_EQ(parseGitLog(first + "\n" + fitting + "\n" + logLine("ccc", "after")).size(), 3u);
  EXPECT_EQ(parseGitLog(first + "\n" + tooLong + "\n" + logLine("ccc", "after")),
            (std::vector<commitRecord>{commit("aaa", "first")}));
}

TEST(ParseGitLogTest, CommitsAreWrittenWithTheirKeysInOrder) {
  auto text = base::encodeJson(recordList(parseGitLog(logLine("aaa", "subject"))));
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text, R"([{"hash":"aaa","author":"Ann Author","email":"ann@example.com",)"
                   R"("date":"2024-01-02T03:04:05+02:00","subject":"subject"}])");
}

TEST(NonEmptyLinesTest, LinesAreTrimmedAndEmptyOnesLeftOut) {
  struct Case {
    std::string output;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a.txt\nb.txt\n", {"a.txt", "b.txt"}},
      {"a.txt\r\nb.txt\r\n", {"a.txt", "b.txt"}},
      {"  spaced.txt \t\n\n \r\n last", {"spaced.txt", "last"}},
      {"", {}},
      {"\n\r\n  \n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nonEmptyLines(c.output), c.want) << base::Json(c.output).dump();
  }
}

}  // namespace
}  // namespace devtools
