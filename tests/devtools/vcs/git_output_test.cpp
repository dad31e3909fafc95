// The parsers of git's status, log and line-list output, on fixed texts.
#include <gtest/gtest.h>

#include <string>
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
      // The last field of a rename line is the name the file had before.
      {"renamed file", renamed + "\n", {fileLine("2", renamed, "R.", "old.txt")}},
      {"conflicted file", conflicted + "\n", {fileLine("u", conflicted, "UU", "c.txt")}},
      {"ignored file", "! build.log\n", {fileLine("!", "! build.log")}},
      {"short file line", "1 .M N... 100644\n", {fileLine("1", "1 .M N... 100644")}},
      {"one field", "lonely\n#\n", {}},
      {"blank lines", "\n   \n\t\n", {}},
      {"carriage returns", "# branch.head main\r\n? x.txt\r\n",
       {header("branch.head main"), statusEntry{.Kind = "?", .Path = "x.txt", .Raw = "? x.txt"}}},
      {"surrounding blanks trimmed", "   ? spaced.txt   \n", {statusEntry{.Kind = "?", .Path = "spaced.txt", .Raw = "? spaced.txt"}}},
      {"runs of white space", "?  \t wide.txt\n", {statusEntry{.Kind = "?", .Path = "wide.txt", .Raw = "?  \t wide.txt"}}},
      {"empty output", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseGitStatus(c.output), c.want) << c.name;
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
