// Reading ripgrep's JSON event stream: one line an event, only "match"
// events kept, each submatch becoming one match record. Lines, paths and
// matches that are not UTF-8 arrive base64-encoded as "bytes" and are
// decoded to the same bytes the built-in scan would report.
#include <array>
#include <cstdint>
#include <optional>

#include "base/json_fields.h"
#include "devtools/search/ripgrep_search.h"

namespace devtools {
namespace {

using base::ObjectReader;

std::optional<std::string> decodeBase64(std::string_view text) {
  static constexpr std::array<int8_t, 256> values = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
      table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    }
    return table;
  }();
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    const int8_t value = values[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return out;
}

// A data item's text: {"text": ...}, or {"bytes": base64} for bytes that
// are not UTF-8. Absent or null gives "".
base::Error readItem(const ObjectReader& r, std::string_view key, std::string& out) {
  const base::Json* item = r.find(key);
  if (item == nullptr) return {};
  if (!item->is_object()) return base::fieldTypeError(r.path(key), *item, "struct");
  ObjectReader fields(*item, r.path(key) + ".");
  if (base::Error err = fields.str("text", out)) return err;
  std::string encoded;
  if (base::Error err = fields.str("bytes", encoded)) return err;
  if (fields.find("text") == nullptr && !encoded.empty()) {
    std::optional<std::string> decoded = decodeBase64(encoded);
    if (!decoded) return base::Error::make("illegal base64 data in " + r.path(key));
    out = std::move(*decoded);
  }
  return {};
}

std::string withoutLineEnding(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Appends one event's matches until `limit`; an event that is not a match,
// or does not decode as one, adds nothing.
void appendEventMatches(std::string_view line, std::size_t limit, std::vector<codeSearchMatch>& out) {
  // The "begin", "end" and "summary" events, as many as the matches, are
  // passed over without decoding: rg writes the type of a match event as
  // the plain text "match", which none of them holds.
  if (line.find("\"match\"") == std::string_view::npos) return;
  base::Result<base::Json> event = base::parseJson(line);
  if (!event.ok() || !event->is_object()) return;
  ObjectReader top(*event);
  std::string type;
  if (top.str("type", type) || type != "match") return;
  const base::Json* data = top.find("data");
  if (data == nullptr || !data->is_object()) return;
  ObjectReader r(*data, "data.");
  std::string path;
  std::string text;
  int64_t lineNumber = 0;
  std::vector<base::Json> submatches;
  if (readItem(r, "path", path) || readItem(r, "lines", text) || r.integer("line_number", lineNumber) ||
      r.objects("submatches", submatches)) {
    return;
  }
  text = withoutLineEnding(std::move(text));
  // Decoded in full first: a submatch that does not decode drops the whole
  // event, as a failed decoding of the event would.
  std::vector<codeSearchMatch> found;
  for (const base::Json& submatch : submatches) {
    ObjectReader s(submatch, "data.submatches.");
    codeSearchMatch match{.Path = path, .Line = lineNumber, .Text = text};
    if (readItem(s, "match", match.Match) || s.integer("start", match.MatchStart) || s.integer("end", match.MatchEnd)) {
      return;
    }
    match.Column = match.MatchStart + 1;
    found.push_back(std::move(match));
  }
  for (codeSearchMatch& match : found) {
    if (out.size() >= limit) return;
    out.push_back(std::move(match));
  }
}

}  // namespace

base::Result<std::vector<codeSearchMatch>> readRipgrepMatches(std::string_view output, int64_t limit) {
  std::vector<codeSearchMatch> matches;
  if (limit < 1) return matches;
  const auto wanted = static_cast<std::size_t>(limit);
  std::size_t pos = 0;
  while (pos < output.size() && matches.size() < wanted) {
    const std::size_t newline = output.find('\n', pos);
    const std::size_t end = newline == std::string_view::npos ? output.size() : newline;
    if (end - pos >= maxRipgrepEventBytes) return base::Error::make("ripgrep output line is longer than 4 MiB");
    appendEventMatches(output.substr(pos, end - pos), wanted, matches);
    pos = end + 1;
  }
  return matches;
}

}  // namespace devtools
