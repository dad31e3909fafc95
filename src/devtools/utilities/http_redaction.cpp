// Redaction of response headers and echoed URLs, and header name forms.
#include "devtools/utilities/http_redaction.h"

#include <array>

#include "base/paths.h"

namespace devtools {
namespace {

// Lower case for matching names against fixed words. Besides ASCII, the two
// characters whose lower case is an ASCII letter (KELVIN SIGN is "k",
// LATIN CAPITAL LETTER I WITH DOT ABOVE is "i") are folded, so they cannot
// slip a credential past the match.
std::string lowerForMatch(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else if (text.substr(i, 2) == "\xC4\xB0") {
      out += 'i';
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

bool tokenByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

void redactParameters(queryValues& values) {
  for (auto& [name, list] : values) {
    if (sensitiveQueryParameter(name)) list = {std::string(redactedMarker)};
  }
}

}  // namespace

bool sensitiveHTTPHeader(std::string_view name) {
  static constexpr std::array<std::string_view, 6> names = {"authorization", "proxy-authorization", "cookie",
                                                            "set-cookie",    "api-key",             "x-api-key"};
  std::string lowered = lowerForMatch(base::trimSpace(name));
  for (std::string_view sensitive : names) {
    if (lowered == sensitive) return true;
  }
  return false;
}

bool sensitiveQueryParameter(std::string_view name) {
  static constexpr std::array<std::string_view, 5> words = {"token", "secret", "key", "signature", "password"};
  std::string lowered = lowerForMatch(name);
  for (std::string_view word : words) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string redactedHTTPURL(const parsedURL& url) {
  parsedURL shown = url;
  shown.hasUser = false;
  shown.username.clear();
  shown.password.clear();
  shown.passwordSet = false;
  queryValues query = parseQuery(shown.rawQuery);
  redactParameters(query);
  shown.rawQuery = encodeQuery(query);
  // Tokens also travel in fragments (OAuth's "#access_token=..."). A
  // fragment written as parameters that mentions a sensitive word is
  // rewritten like the query, so malformed pairs are dropped, not shown.
  if (shown.fragment.find('=') != std::string::npos && sensitiveQueryParameter(shown.fragment)) {
    queryValues fragment = parseQuery(shown.fragment);
    redactParameters(fragment);
    // Encoded parameters are valid fragment text; reading them back gives
    // the decoded form that goes with them.
    auto reparsed = parseURL("#" + encodeQuery(fragment));
    shown.fragment = reparsed.ok() ? reparsed->fragment : std::string();
    shown.rawFragment = reparsed.ok() ? reparsed->rawFragment : std::string();
  }
  return urlString(shown);
}

std::string canonicalHeaderKey(std::string_view name) {
  std::string out(name);
  for (char c : out) {
    if (!tokenByte(static_cast<unsigned char>(c))) return out;
  }
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!upper && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    upper = c == '-';
  }
  return out;
}

bool validHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!tokenByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace devtools
