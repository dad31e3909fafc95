// Response collection from libcurl's callbacks.
#include "devtools/utilities/http_response_reader.h"

#include <algorithm>
#include <charconv>

#include "devtools/utilities/http_status_text.h"

namespace devtools {
namespace {

// Turns libcurl's callbacks into the state of the latest response. A status line opens a header
// block and clears what the previous response left; later lines fill headers_, and an empty line
// closes the block and settles whether this is a redirect, which the body step relies on. The
// return value steers libcurl: the full length continues, a short count aborts, and a flag set
// beforehand tells the caller why.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so a mere prefix does not match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

size_t httpResponseReader::onHeader(char* data, size_t size, size_t count, void* user) {
  // The data has no terminating zero. The length with the line ending is kept because libcurl
  // expects exactly that count back.
  size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return static_cast<httpResponseReader*>(user)->header(line, length);
}

size_t httpResponseReader::onBody(char* data, size_t size, size_t count, void* user) {
  return static_cast<httpResponseReader*>(user)->body(data, size * count);
}

size_t httpResponseReader::header(std::string_view line, size_t length) {
  if (!inHeaders_) {
    // A status line starts a response (an interim 1xx or the real one);
    // anything else outside a header block is a trailer.
    if (line.substr(0, 5) == "HTTP/") {
      statusLine_ = std::string(line);
      headers_.clear();
      body_.clear();
      redirect_ = false;
      // Each response gets its own header budget, starting with its status line.
      headerBytes_ = length;
      inHeaders_ = true;
    }
    return length;
  }
  if (line.empty()) {
    inHeaders_ = false;
    endOfHeaders();
    return length;
  }
  headerBytes_ += length;
  // Checked before the line is stored; a total of exactly maxHeaderBytes still passes.
  if (headerBytes_ > maxHeaderBytes) {
    headersTooLarge_ = true;
    return 0;
  }
  if (isBlank(line.front())) {
    // A folded continuation joins the previous value with one space.
    std::string_view more = trimBlanks(line);
    if (!headers_.empty() && !more.empty()) {
      std::string& value = headers_.back().second;
      if (!value.empty()) value += ' ';
      value += more;
    }
    return length;
  }
  size_t colon = line.find(':');
  // A line without a colon or with an empty name is skipped, and the transfer goes on.
  if (colon == std::string_view::npos || colon == 0) return length;
  headers_.emplace_back(std::string(line.substr(0, colon)), std::string(trimBlanks(line.substr(colon + 1))));
  return length;
}

void httpResponseReader::endOfHeaders() {
  long code = statusCode();
  bool redirectCode = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
  // Without a Location there is nothing to follow, so a bare 302 is a final response and its body
  // is kept.
  redirect_ = redirectCode && !location().empty();
}

size_t httpResponseReader::body(const char* data, size_t length) {
  if (redirect_) {
    // The next request replaces this response; its body is of no use.
    skippedRedirectBody_ = true;
    return 0;
  }
  // limit_ is the cap plus one. With a cap of 10 and 8 bytes held, a chunk of 5 adds 3, reaches 11
  // and stops; a body of exactly 10 never gets there. The subtraction cannot wrap, as body_ never
  // exceeds limit_.
  size_t take = std::min(length, limit_ - body_.size());
  body_.append(data, take);
  if (body_.size() < limit_) return length;
  // One byte past the cap exists: stop the transfer here (a short count
  // makes libcurl abort with a write error).
  capReached_ = true;
  return 0;
}

long httpResponseReader::statusCode() const {
  std::string_view line = statusLine_;
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view rest = line.substr(space + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  long code = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + std::min<size_t>(rest.size(), 3), code);
  // Three characters must be consumed: "HTTP/1.1 200 OK" gives 200, while "HTTP/1.1 20 OK" gives
  // 0.
  if (ec != std::errc{} || end != rest.data() + 3) return 0;
  return code;
}

std::string httpResponseReader::location() const {
  for (const auto& [name, value] : headers_) {
    if (sameNameIgnoringCase(name, "Location")) return value;
  }
  return {};
}

std::string httpStatusFromLine(std::string_view line, long code) {
  size_t space = line.find(' ');
  std::string_view protocol = line.substr(0, space);
  // A line with no space has no status part either, so it is also built from the code.
  if (space == std::string_view::npos || protocol.substr(0, 6) == "HTTP/2" || protocol.substr(0, 6) == "HTTP/3") {
    return std::to_string(code) + " " + std::string(httpStatusText(code));
  }
  std::string_view rest = line.substr(space + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // Keeps the server's own phrase, whatever its wording.
  return std::string(rest);
}

}  // namespace devtools
