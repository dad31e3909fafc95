// What the plug-in answers, as MCP results and notifications: tool results
// sized to the budget (with the way back to what was cut), perceptions as
// log messages and job snapshots as progress.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "mcp/notifications.h"
#include "mcp/output_budget.h"
#include "mcp/tool_result.h"

namespace {

using base::Json;

// The note line of a cut text, and the text around it.
struct Cut {
  std::string head;
  // This runs from the opening bracket to the end of the line, without the newline.
  std::string note;
  std::string tail;
};

// Splits at the first "[... " marker, so a fixture text must not contain that sequence itself.
// Without a marker the test is marked as failed and the parts come back empty.
Cut splitAtNote(const std::string& text) {
  const size_t start = text.find("[... ");
  EXPECT_NE(start, std::string::npos) << text;
  if (start == std::string::npos) return {};
  const size_t end = text.find('\n', start);
  return {text.substr(0, start), text.substr(start, end - start), text.substr(end + 1)};
}

// Each line carries its number and ends in a newline, so a lost or repeated line shows up in a
// comparison.
std::string numberedLines(int count, const std::string& word) {
  std::string out;
  for (int i = 0; i < count; ++i) out += word + " " + std::to_string(i) + "\n";
  return out;
}

TEST(McpResultsTest, TextWithinTheBudgetIsUntouched) {
  const std::string text = numberedLines(10, "line");
  // Ten lines of 7 bytes make 70, far below 4096. Had a note been added, the text "unused" would
  // appear in the result.
  EXPECT_EQ(mcp::keepHeadAndTail(text, 4096, [](const mcp::LeftOut&) { return std::string("unused"); }), text);
}

TEST(McpResultsTest, LongTextKeepsHeadAndTailAndCountsWhatWasLeftOut) {
  struct Case {
    std::string name;
    std::string text;
  } cases[] = {
      {"short lines", numberedLines(5000, "line")},
      {"one long line", std::string(100000, 'x')},
      // Three-byte characters: no cut may fall inside one.
      {"multibyte text", [] {
         std::string s;
         // Each round adds two three-byte characters, 120000 bytes in all, with no newline for a
         // cut to settle on.
         for (int i = 0; i < 20000; ++i) s += "诊断";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mcp::LeftOut seen;
    // The callback is told which range is left out and returns the closing words of the note.
    // Keeping its argument lets the checks below compare the gap with the original text.
    const std::string out = mcp::keepHeadAndTail(c.text, 4096, [&](const mcp::LeftOut& gap) {
      seen = gap;
      return std::string("read it elsewhere");
    });
    // The budget covers the entire output, the note included, and not just the kept text.
    EXPECT_LE(out.size(), 4096u);
    const Cut cut = splitAtNote(out);
    // Head, gap and tail are the original text, in order.
    const std::string head = cut.head.size() > seen.from ? cut.head.substr(0, seen.from) : cut.head;
    // Anything in the head beyond seen.from was put in ahead of the note and is not original text,
    // so it was trimmed off before this comparison.
    EXPECT_EQ(head + c.text.substr(seen.from, seen.bytes) + cut.tail, c.text);
    // The range is half open: to is the offset of the first byte shown again.
    EXPECT_EQ(seen.to - seen.from, seen.bytes);
    EXPECT_EQ(cut.note, "[... " + std::to_string(seen.bytes) + " bytes in " + std::to_string(seen.lines) +
                            (seen.lines == 1 ? " line" : " lines") + " left out here; read it elsewhere]");
    // Valid UTF-8 on both sides of the cut: nothing starts or ends mid-character.
    for (const std::string* part : {&cut.head, &cut.tail}) {
      // An empty part has no first byte to look at.
      if (part->empty()) continue;
      // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them
      // alone. The first character here starts with 0xE8, which masks to 0xC0 and passes; its
      // second byte 0xAF would give 0x80 and fail.
      EXPECT_NE(static_cast<unsigned char>(part->front()) & 0xC0, 0x80);
    }
    EXPECT_NE(static_cast<unsigned char>(c.text[seen.to]) & 0xC0, 0x80);
  }
  // Cut at line ends, the gap holds whole lines only.
  mcp::LeftOut gap;
  const std::string lines = numberedLines(5000, "line");
  (void)mcp::keepHeadAndTail(lines, 4096, [&](const mcp::LeftOut& g) {
    gap = g;
    return std::string();
  });
  // The byte before the gap and the last byte in it are both newlines, so the gap starts at the
  // beginning of a line and stops at the end of one. That is why its line count below must equal
  // its newlines.
  EXPECT_EQ(lines[gap.from - 1], '\n');
  EXPECT_EQ(lines[gap.to - 1], '\n');
  const std::string omitted = lines.substr(gap.from, gap.bytes);
  EXPECT_EQ(gap.lines, static_cast<size_t>(std::count(omitted.begin(), omitted.end(), '\n')));
}

TEST(McpResultsTest, ToolResultsBecomeContentStructuredContentAndIsError) {
  struct Case {
    std::string name;
    Json toolResult;
    // The text is the output on success, and on failure the error, a blank line and then the
    // output. Data goes to structuredContent, a key that is absent without data, and stands in for
    // a missing output as indented JSON.
    Json expected;
  } cases[] = {
      {"success with data", Json::parse(R"({"success": true, "output": "{\n  \"a\": 1\n}", "data": {"a": 1}})"),
       Json::parse(R"({"content": [{"type": "text", "text": "{\n  \"a\": 1\n}"}], "structuredContent": {"a": 1},
                       "isError": false})")},
      {"failure with its full record",
       Json::parse(R"({"success": false, "error": "exit status 2", "output": "out", "data": {"exit_code": 2}})"),
       Json::parse(R"({"content": [{"type": "text", "text": "exit status 2\n\nout"}],
                       "structuredContent": {"exit_code": 2}, "isError": true})")},
      {"failure with an error only", Json::parse(R"({"success": false, "error": "job_id is required"})"),
       Json::parse(R"({"content": [{"type": "text", "text": "job_id is required"}], "isError": true})")},
      {"failure without a text", Json::parse(R"({"success": false})"),
       Json::parse(R"({"content": [{"type": "text", "text": "the tool reported failure without an error text"}],
                       "isError": true})")},
      {"data without output", Json::parse(R"({"success": true, "data": {"b": [1]}})"),
       Json::parse(R"({"content": [{"type": "text", "text": "{\n  \"b\": [\n    1\n  ]\n}"}],
                       "structuredContent": {"b": [1]}, "isError": false})")},
  };
  // The budget of 65536 is far above these texts, so no note gets into the comparison.
  for (const Case& c : cases) EXPECT_EQ(mcp::callToolResult(c.toolResult, 65536), c.expected) << c.name;
}

TEST(McpResultsTest, ACutResultSaysWhereTheWholeOfItIs) {
  const Json data = {{"items", numberedLines(3000, "match")}};
  auto indented = base::encodeJsonIndent(data);
  ASSERT_TRUE(indented.ok());
  // The output is the indented form of the same data, so cutting the text loses nothing that
  // structuredContent does not still hold.
  const Json result = mcp::callToolResult({{"success", true}, {"output", *indented}, {"data", data}}, 2048);
  const std::string text = result["content"][0]["text"];
  EXPECT_LE(text.size(), 2048u);
  EXPECT_NE(splitAtNote(text).note.find("the whole result is in this call's structuredContent"), std::string::npos);
  EXPECT_EQ(result["structuredContent"], data);  // never cut

  // With no data there is no complete copy to point at, so the note has to advise a narrower call.
  const Json plain = mcp::callToolResult({{"success", false}, {"error", std::string(5000, 'e')}}, 2048);
  EXPECT_NE(splitAtNote(plain["content"][0]["text"]).note.find("narrow the call"), std::string::npos);
}

// A job snapshot with a log that escapes in JSON in every way it can.
Json jobSnapshot(const std::string& log) {
  // Both log_cursor and log_bytes below equal the byte length of the log, so the snapshot holds it
  // from its first byte and an offset into this string is also a cursor.
  return {{"job_id", "0b4e7a3c-1111-4222-8333-944455556666"},
          {"kind", "task"},
          {"status", "succeeded"},
          {"phase", "complete"},
          {"progress", 0},
          {"total", 0},
          {"completed_at", "2026-01-01T00:00:00Z"},
          {"log", log},
          {"log_cursor", log.size()},
          {"log_bytes", log.size()},
          {"result", {{"exit_code", 0}}}};
}

TEST(McpResultsTest, ACutJobLogPointsAtTheFirstLogByteLeftOut) {
  std::string log;
  // Quotes, tabs and backslashes take more bytes in JSON than in the log. An offset in the output
  // text is therefore not an offset in the log, and the cursor has to be worked back through the
  // escapes.
  for (int i = 0; i < 400; ++i) log += "step " + std::to_string(i) + ": \"quoted\" <tag> & 诊断 \t\\ 😀 done\n";
  const Json snapshot = jobSnapshot(log);
  auto output = base::encodeJsonIndent(snapshot);
  ASSERT_TRUE(output.ok());
  // Different budgets move the cut to different places in the repeated line, inside an escape or
  // between two characters.
  for (size_t budget : {2048u, 3000u, 5000u, 8191u}) {
    SCOPED_TRACE(budget);
    const Json result = mcp::callToolResult({{"success", true}, {"output", *output}, {"data", snapshot}}, budget);
    const std::string text = result["content"][0]["text"];
    const Cut cut = splitAtNote(text);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        cut.note, m,
        std::regex(R"(manage_job \{"action":"logs","job_id":"0b4e7a3c-1111-4222-8333-944455556666","log_cursor":(\d+)\})")))
        << cut.note;
    // The only capture group is the cursor in the manage_job call that the note spells out.
    const size_t cursor = std::stoul(m[1]);
    // A cursor past the end would make substr below throw, so it has to stop the test here.
    ASSERT_LE(cursor, log.size());
    // What the head shows of the log is exactly the log before the cursor
    // (short of an escape the cut split).
    const std::string key = "\n  \"log\": \"";
    // The newline, the two-space indent and the closing quote of the key pin the match to the
    // snapshot's own log member and keep log_cursor and log_bytes out.
    const std::string shown = cut.head.substr(cut.head.find(key) + key.size());
    std::string escaped;
    base::appendJsonString(escaped, log.substr(0, cursor));
    // appendJsonString also writes the surrounding quotes, which are not part of what is compared.
    escaped = escaped.substr(1, escaped.size() - 2);
    // This also guards the next line: when shown is shorter than escaped the comparison is not 0,
    // so the unsigned subtraction there cannot wrap around.
    ASSERT_EQ(shown.compare(0, escaped.size(), escaped), 0);
    EXPECT_LT(shown.size() - escaped.size(), 13u) << shown.substr(escaped.size());
  }
}

TEST(McpResultsTest, LogCursorOutsideTheLog) {
  const std::string text = *base::encodeJsonIndent(jobSnapshot("abc\n"));
  // Offset 3 is still in the indentation before the first key, so a cut there hides the complete
  // log and reading has to start at 0.
  EXPECT_EQ(mcp::jobLogCursorAt(text, 3), 0);                          // before the log
  EXPECT_EQ(mcp::jobLogCursorAt(text, text.size()), std::nullopt);    // after it: shown whole
  EXPECT_EQ(mcp::jobLogCursorAt(R"({"a": 1})", 3), std::nullopt);     // no log at all
}

TEST(McpResultsTest, AFollowedJobEndsAsAResultOfItsFinalSnapshot) {
  Json done = jobSnapshot("ok\n");
  Json ok = mcp::followedJobResult(done);
  EXPECT_EQ(ok["success"], true);
  EXPECT_EQ(ok["data"], done);
  // The output is the snapshot as JSON text. It is parsed before comparing so that its layout does
  // not matter.
  EXPECT_EQ(Json::parse(ok["output"].get<std::string>()), done);

  Json failed = done;
  failed["status"] = "failed";
  failed["error"] = "exit status 1";
  EXPECT_EQ(mcp::followedJobResult(failed)["error"], "exit status 1");
  // With no error in the snapshot, the text is built from the job id and the status, so a job that
  // did not succeed still gives a reason.
  failed.erase("error");
  failed["status"] = "cancelled";
  failed["phase"] = "cancelled";
  EXPECT_EQ(mcp::followedJobResult(failed)["error"], "job 0b4e7a3c-1111-4222-8333-944455556666 ended with status cancelled");
}

TEST(McpResultsTest, PerceptionsBecomeLogNotices) {
  Json findings = Json::array();
  // Twenty-five findings go in and noticeFindingsLimit come out, starting with the first. A limit
  // raised above 25 needs more findings here.
  for (int i = 0; i < 25; ++i) findings.push_back({{"path", "f.go"}, {"line", i + 1}});
  const Json errors = {{"message",
                        {{"text", "Developer Tools 自动检查完成：2 个错误，0 个警告。"},
                         {"raw_data",
                          {{"event", "diagnostics.completed"},
                           {"summary", {{"errors", 2}, {"warnings", 0}}},
                           {"new_count", 2},
                           {"resolved_count", 0},
                           {"workspace_id", "w1"},
                           {"diagnostics", findings}}}}}};
  const mcp::LogNotice notice = mcp::perceptionNotice(errors);
  // The level follows the error count in the summary: 2 errors give "warning", while 0 errors with
  // 3 warnings give "info" further down.
  EXPECT_EQ(notice.level, "warning");
  EXPECT_EQ(notice.data["text"], "Developer Tools 自动检查完成：2 个错误，0 个警告。");
  ASSERT_EQ(notice.data["findings"].size(), mcp::noticeFindingsLimit);
  EXPECT_EQ(notice.data["findings"][0], findings[0]);
  EXPECT_EQ(notice.data["summary"], Json::parse(R"({"errors": 2, "warnings": 0})"));
  EXPECT_EQ(notice.data["new_count"], 2);

  Json warningsOnly = errors;
  warningsOnly["message"]["raw_data"]["summary"] = {{"errors", 0}, {"warnings", 3}};
  EXPECT_EQ(mcp::perceptionNotice(warningsOnly).level, "info");
  // A perception of another shape still makes a notice.
  const mcp::LogNotice bare = mcp::perceptionNotice({{"message", {{"content", "hello"}}}});
  EXPECT_EQ(bare.level, "info");
  // Without message.text the text is taken from message.content, and findings is there as an empty
  // array even when nothing was reported.
  EXPECT_EQ(bare.data, Json::parse(R"({"text": "hello", "findings": []})"));
  // A perception that is not even an object gives an empty text and does not throw.
  EXPECT_EQ(mcp::perceptionNotice(Json("odd")).data["text"], "");
}

TEST(McpResultsTest, JobProgressOnlyEverGrows) {
  auto snap = [](const char* status, int progress, int total, const char* phase = "running") {
    return Json{{"job_id", "j1"}, {"kind", "diagnostics"}, {"status", status}, {"phase", phase},
                {"progress", progress}, {"total", total}, {"message", "m"}};
  };
  struct Case {
    std::string name;
    // In the first case 0 of 0 is sent without a total, and 0 of 2 is held back because 0 is not
    // more than what was sent. Then 1 of 2 goes out once though it arrives twice, and success
    // sends 2 of 2.
    std::vector<Json> snapshots;
    // The end has to exceed the last value too. A job without a total therefore closes with 1 of
    // 1, and one that fails at 1 of 4 closes with 4 of 4.
    std::vector<Json> sent;  // {progress, total} of each notification, null total for none
  } cases[] = {
      {"a job with a total",
       {snap("queued", 0, 0, "queued"), snap("running", 0, 2), snap("running", 1, 2), snap("running", 1, 2),
        snap("succeeded", 2, 2, "complete")},
       {Json::array({0, nullptr}), Json::array({1, 2}), Json::array({2, 2})}},
      {"a job without one", {snap("running", 0, 0), snap("running", 0, 0), snap("succeeded", 0, 0, "complete")},
       {Json::array({0, nullptr}), Json::array({1, 1})}},
      {"a job that fails half way", {snap("running", 1, 4), snap("failed", 1, 4, "failed")},
       {Json::array({1, 4}), Json::array({4, 4})}},
      {"nothing after the end", {snap("succeeded", 3, 3, "complete"), snap("running", 9, 10)},
       {Json::array({3, 3})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The object remembers what it has sent and whether the job has ended, so each case needs a
    // new one and its snapshots in order. That memory is why 9 of 10 is dropped after 3 of 3,
    // although it is larger.
    mcp::JobProgress progress("tok-1");
    std::vector<Json> sent;
    for (const Json& s : c.snapshots) {
      if (auto params = progress.next(s)) {
        EXPECT_EQ((*params)["progressToken"], "tok-1");
        EXPECT_FALSE((*params)["message"].get<std::string>().empty());
        // A missing total is read as null, which keeps "no total" apart from a total of 0.
        sent.push_back(Json::array({(*params)["progress"], params->value("total", Json())}));
      }
    }
    EXPECT_EQ(sent, c.sent);
  }
}

}  // namespace
