// ToolResult into CallToolResult.
#include "mcp/tool_result.h"

#include <fmt/format.h>

#include <string>

#include "host/job_follower.h"
#include "host/plugin_calls.h"
#include "mcp/json_members.h"
#include "mcp/output_budget.h"

namespace mcp {
namespace {

// Bytes of the UTF-8 form of a code point written as \uXXXX in JSON text.
int64_t utf8Length(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  return 3;
}

std::optional<uint32_t> hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return v;
}

// How the note of a cut text says to read it all.
std::string howToReadAll(const base::Json& toolResult, std::string_view output, size_t outputOffset,
                         const LeftOut& gap) {
  const bool structured = member(toolResult, "data").is_object();
  if (auto snapshot = host::findJobSnapshot(toolResult)) {
    const host::JobView job = host::viewJob(*snapshot);
    std::optional<int64_t> cursor;
    if (gap.from >= outputOffset) cursor = jobLogCursorAt(output, gap.from - outputOffset);
    if (cursor) {
      return fmt::format(R"(read the job's log from there with manage_job {{"action":"logs","job_id":"{}","log_cursor":{}}})",
                         job.id, *cursor);
    }
    return fmt::format(R"(the whole result is in this call's structuredContent; the job's log: manage_job {{"action":"logs","job_id":"{}","log_cursor":0}})",
                       job.id);
  }
  if (structured) return "the whole result is in this call's structuredContent";
  return "narrow the call (fewer paths or a lower limit) to see the rest";
}

}  // namespace

std::optional<int64_t> jobLogCursorAt(std::string_view text, size_t offset) {
  constexpr std::string_view key = "\n  \"log\": \"";
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  size_t i = at + key.size();
  if (offset <= i) return 0;
  int64_t decoded = 0;
  while (i < offset && i < text.size()) {
    const char c = text[i];
    if (c == '"') return std::nullopt;  // the log ends before the cut
    if (c != '\\') {
      decoded++;
      i++;
      continue;
    }
    if (i + 1 >= text.size()) break;
    if (text[i + 1] != 'u') {
      if (i + 2 > offset) break;
      decoded++;
      i += 2;
      continue;
    }
    auto cp = hex4(text, i + 2);
    if (!cp || i + 6 > offset) break;
    // A surrogate pair is one four-byte character.
    if (*cp >= 0xD800 && *cp < 0xDC00 && text.substr(i + 6, 2) == "\\u") {
      auto low = hex4(text, i + 8);
      if (low && *low >= 0xDC00 && *low < 0xE000) {
        if (i + 12 > offset) break;
        decoded += 4;
        i += 12;
        continue;
      }
    }
    decoded += utf8Length(*cp);
    i += 6;
  }
  return decoded;
}

base::Json callToolResult(const base::Json& toolResult, size_t maxOutputBytes) {
  const bool success = host::toolSucceeded(toolResult);
  const std::string output = textMember(toolResult, "output");
  std::string prefix;
  if (!success) {
    prefix = host::toolErrorText(toolResult);
    if (!output.empty()) prefix += "\n\n";
  }
  std::string text = prefix + output;
  const base::Json& data = member(toolResult, "data");
  const bool hasData = data.is_object();
  if (text.empty() && hasData) {
    auto indented = base::encodeJsonIndent(data);
    if (indented.ok()) text = std::move(*indented);
  }
  text = keepHeadAndTail(text, maxOutputBytes, [&](const LeftOut& gap) {
    return howToReadAll(toolResult, output, prefix.size(), gap);
  });

  base::Json result = base::Json::object();
  result["content"] = base::Json::array({base::Json::object({{"type", "text"}, {"text", std::move(text)}})});
  if (hasData) result["structuredContent"] = data;
  result["isError"] = !success;
  return result;
}

base::Json followedJobResult(const base::Json& snapshot) {
  const host::JobView job = host::viewJob(snapshot);
  const bool success = job.status == "succeeded";
  auto indented = base::encodeJsonIndent(snapshot);
  base::Json result = base::Json::object({{"success", success}, {"data", snapshot}});
  if (indented.ok()) result["output"] = std::move(*indented);
  if (!success) {
    std::string error = textMember(snapshot, "error");
    result["error"] = error.empty() ? fmt::format("job {} ended with status {}", job.id, job.status) : error;
  }
  return result;
}

}  // namespace mcp
