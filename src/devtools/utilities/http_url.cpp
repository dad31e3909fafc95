// URL parsing, writing and query encoding with net/url's escaping modes.
#include "devtools/utilities/http_url.h"

#include <cstdint>

#include "base/error.h"
#include "base/log.h"

namespace devtools {
namespace {

// Turns URL text into a parsedURL and back, with escape and unescape doing the percent work under
// a mode that names the part in hand. parseURL cuts off the fragment, scheme, query and authority
// in that order and decodes what is left as the path. Path and fragment are held decoded, with the
// raw text beside them when default escaping would not reproduce it, and urlString picks between
// the two. Query text stays raw in the URL until parseQuery splits and decodes it; encodeQuery
// goes the other way. No state is shared: results depend on the arguments alone.
enum class mode { path, host, zone, userPassword, queryComponent, fragment };

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a digit that isHex has accepted; other bytes would give a meaningless value. 'b' gives
// 98 - 97 + 10 = 11.
unsigned char unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return static_cast<unsigned char>(c - 'A' + 10);
}

// Both directions depend on this table: escape uses it to write, and unescape uses it to refuse
// characters in hosts and zones. A change here therefore alters what parses as well as what is
// printed. Bytes that no case releases, such as space, '%' and everything from 0x80 up, are
// escaped.
bool shouldEscape(unsigned char c, mode m) {
  if (isAlnum(c)) return false;
  if (m == mode::host || m == mode::zone) {
    // Sub-delimiters, the port colon and IPv6 brackets stay; parsing
    // refuses escaped ASCII in hosts, so these must not be escaped.
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      // Host and zone reach this switch only with '/', '?' or '@', since the other characters of
      // the group were released above; they fall through to be escaped because they would end or
      // split the authority.
      switch (m) {
        case mode::path:
          // A bare '?' would start the query; the other characters of this group have no such
          // effect inside a path.
          return c == '?';
        case mode::userPassword:
          // These four would move the boundaries parseAuthority looks for, so a password "a:b@c"
          // is written "a%3Ab%40c".
          return c == '@' || c == '/' || c == '?' || c == ':';
        case mode::queryComponent:
          return true;
        case mode::fragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (m == mode::fragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "é" (C3 A9) gives
// "%C3%A9". A '%' in the input is escaped too, so text that is already escaped must not be passed
// in again.
std::string escape(std::string_view text, mode m) {
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ' && m == mode::queryComponent) {
      out += '+';
    } else if (shouldEscape(c, m)) {
      out += '%';
      out += hexDigits[c >> 4];
      out += hexDigits[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Runs two passes: the first checks the whole text and returns the first error, the second decodes
// without further checks. The result is raw bytes and may hold NUL or invalid UTF-8.
base::Result<std::string> unescape(std::string_view text, mode m) {
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // Both digits must exist: for "%4" at i = 0, 0 + 2 >= 2 refuses it before text[2] is read.
      // The quoted substr(i, 3) simply comes out shorter at the end of the text.
      if (i + 2 >= text.size() || !isHex(static_cast<unsigned char>(text[i + 1])) ||
          !isHex(static_cast<unsigned char>(text[i + 2]))) {
        return base::errorf("invalid URL escape {}", base::quote(text.substr(i, 3)));
      }
      std::string_view escapeText = text.substr(i, 3);
      // Hosts may escape only non-ASCII bytes, except "%25" before a zone.
      if (m == mode::host && unhex(static_cast<unsigned char>(text[i + 1])) < 8 && escapeText != "%25") {
        return base::errorf("invalid URL escape {}", base::quote(escapeText));
      }
      if (m == mode::zone) {
        auto value = static_cast<unsigned char>(unhex(static_cast<unsigned char>(text[i + 1])) << 4 |
                                                unhex(static_cast<unsigned char>(text[i + 2])));
        // A zone may escape a space or a character a host may hold bare: "%20" and "%41" pass,
        // "%2F" is refused.
        if (escapeText != "%25" && value != ' ' && shouldEscape(value, mode::host)) {
          return base::errorf("invalid URL escape {}", base::quote(escapeText));
        }
      }
      i += 3;
      continue;
    }
    // Raw bytes from 0x80 up are let through here; urlString later writes them as percent escapes.
    if ((m == mode::host || m == mode::zone) && c < 0x80 && shouldEscape(c, m)) {
      return base::errorf("invalid character {} in host name", base::quote(text.substr(i, 1)));
    }
    ++i;
  }
  std::string out;
  out.reserve(text.size());
  // Reading text[i + 1] and text[i + 2] stays in bounds only because the first pass has checked
  // every '%'.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // "%2F" gives 2 << 4 | 15 = 47, which is '/'.
      out += static_cast<char>(unhex(static_cast<unsigned char>(text[i + 1])) << 4 |
                               unhex(static_cast<unsigned char>(text[i + 2])));
      i += 2;
    } else if (c == '+' && m == mode::queryComponent) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Whether `text` is an acceptable escaping to write out as it is.
bool validEncoded(std::string_view text, mode m) {
  // The listed characters pass even where the default would escape them, so "/a[1]" keeps its
  // brackets instead of becoming "/a%5B1%5D". A '%' passes without a look at its digits; callers
  // run unescape next to check those.
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        continue;
      default:
        if (shouldEscape(c, m)) return false;
    }
  }
  return true;
}

// Checks the still escaped text. '@' can occur because the authority is split at its last '@':
// "a@b@host" has the userinfo "a@b". Malformed '%' sequences are left for unescape to report.
bool validUserinfo(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (isAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'': case '(':
      case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Takes the port with its leading colon. Empty text and a lone ":" both pass, and the digits are
// not converted to a number.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port.front() != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Returns the decoded host with brackets and port still attached. The port is checked on the raw
// text, before any decoding.
base::Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return base::Error::make("missing ']' in host");
    std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) return base::errorf("invalid port {} after host", base::quote(colonPort));
    // "%25" introduces an IPv6 zone, which has its own escaping rules.
    size_t zone = host.substr(0, close).find("%25");
    // The three pieces are decoded apart because the zone allows escapes the rest does not.
    // "[fe80::1%25en0]:80" splits into "[fe80::1", "%25en0" and "]:80" and yields
    // "[fe80::1%en0]:80"; escape in host mode turns the '%' back into "%25".
    if (zone != std::string_view::npos) {
      auto before = unescape(host.substr(0, zone), mode::host);
      if (!before.ok()) return before.error();
      auto zoneText = unescape(host.substr(zone, close - zone), mode::zone);
      if (!zoneText.ok()) return zoneText.error();
      auto after = unescape(host.substr(close), mode::host);
      if (!after.ok()) return after.error();
      return *before + *zoneText + *after;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort)) return base::errorf("invalid port {} after host", base::quote(colonPort));
  }
  return unescape(host, mode::host);
}

// Fills host, then the user fields, so a bad host is reported ahead of bad userinfo. On error the
// URL may be partly filled, and parseURL discards it.
base::Error parseAuthority(std::string_view authority, parsedURL& url) {
  size_t at = authority.rfind('@');
  auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host.ok()) return host.error();
  url.host = std::move(*host);
  if (at == std::string_view::npos) return {};
  std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return base::Error::make("net/url: invalid userinfo");
  // The first colon separates the name, so later ones belong to the password. The split comes
  // before decoding, which lets an escaped "%3A" stay inside the name.
  size_t colon = userinfo.find(':');
  auto username = unescape(userinfo.substr(0, colon), mode::userPassword);
  if (!username.ok()) return username.error();
  url.hasUser = true;
  url.username = std::move(*username);
  if (colon != std::string_view::npos) {
    auto password = unescape(userinfo.substr(colon + 1), mode::userPassword);
    if (!password.ok()) return password.error();
    url.password = std::move(*password);
    // Keeps "user:" apart from "user": both have an empty password, but only the first is written
    // back with its colon.
    url.passwordSet = true;
  }
  return {};
}

// Splits "scheme:rest"; no scheme when the text does not start with one.
base::Result<std::pair<std::string_view, std::string_view>> splitScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Error::make("missing protocol scheme");
      return std::pair{raw.substr(0, i), raw.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string_view(), raw};
}

bool hasControlByte(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The raw text is used only while it still decodes to url.path, so a caller that changes path
// alone gets the new path written, not the stale original.
std::string escapedPath(const parsedURL& url) {
  if (!url.rawPath.empty() && validEncoded(url.rawPath, mode::path)) {
    auto decoded = unescape(url.rawPath, mode::path);
    if (decoded.ok() && *decoded == url.path) return url.rawPath;
  }
  // Default escaping would turn this into "%2A".
  if (url.path == "*") return "*";
  return escape(url.path, mode::path);
}

std::string escapedFragment(const parsedURL& url) {
  if (!url.rawFragment.empty() && validEncoded(url.rawFragment, mode::fragment)) {
    auto decoded = unescape(url.rawFragment, mode::fragment);
    if (decoded.ok() && *decoded == url.fragment) return url.rawFragment;
  }
  return escape(url.fragment, mode::fragment);
}

}  // namespace

base::Result<parsedURL> parseURL(std::string_view raw) {
  // The fragment goes first, so a '?' or ':' after the '#' is never taken for a query or scheme.
  // The control byte check covers only the text before the '#'.
  size_t hash = raw.find('#');
  std::string_view rest = raw.substr(0, hash);
  if (hasControlByte(rest)) return base::Error::make("net/url: invalid control character in URL");

  parsedURL url;
  if (rest == "*") {
    url.path = "*";
  } else {
    auto split = splitScheme(rest);
    if (!split.ok()) return split.error();
    url.scheme = asciiLower(split->first);
    rest = split->second;

    size_t question = rest.find('?');
    if (question != std::string_view::npos && question + 1 == rest.size()) {
      url.forceQuery = true;
      rest = rest.substr(0, question);
    } else if (question != std::string_view::npos) {
      url.rawQuery = std::string(rest.substr(question + 1));
      rest = rest.substr(0, question);
    }

    if (rest.empty() || rest.front() != '/') {
      if (!url.scheme.empty()) {
        // A rootless text after the scheme is opaque.
        url.opaque = std::string(rest);
        rest = {};
      } else {
        // A first segment with a colon would read as a scheme.
        size_t colon = rest.find(':');
        // With no '/', find returns npos, the largest value, so a colon anywhere is refused.
        // "./a:b" passes because its slash comes first.
        if (colon != std::string_view::npos && colon < rest.find('/')) {
          return base::Error::make("first path segment in URL cannot contain colon");
        }
      }
    }
    if (url.opaque.empty() && rest.substr(0, 2) == "//" && (!url.scheme.empty() || rest.substr(0, 3) != "///")) {
      std::string_view authority = rest.substr(2);
      size_t slash = authority.find('/');
      rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
      authority = authority.substr(0, slash);
      if (base::Error err = parseAuthority(authority, url); err) return err;
    }
    if (url.opaque.empty()) {
      auto path = unescape(rest, mode::path);
      if (!path.ok()) return path.error();
      url.path = std::move(*path);
      // "/a%20b" equals its default escaping and needs no raw copy. "/a%2Fb" decodes to "/a/b",
      // which would lose the escaped slash, so the original is kept.
      if (escape(url.path, mode::path) != rest) url.rawPath = std::string(rest);
    }
  }

  if (hash != std::string_view::npos) {
    std::string_view fragmentText = raw.substr(hash + 1);
    // A lone trailing '#' leaves no trace: "/a#" is written back as "/a".
    if (!fragmentText.empty()) {
      auto fragment = unescape(fragmentText, mode::fragment);
      if (!fragment.ok()) return fragment.error();
      url.fragment = std::move(*fragment);
      if (escape(url.fragment, mode::fragment) != fragmentText) url.rawFragment = std::string(fragmentText);
    }
  }
  return url;
}

std::string urlString(const parsedURL& url) {
  std::string out;
  if (!url.scheme.empty()) {
    out += url.scheme;
    out += ':';
  }
  if (!url.opaque.empty()) {
    out += url.opaque;
  } else {
    if (!url.scheme.empty() || !url.host.empty() || url.hasUser) {
      if (!url.host.empty() || !url.path.empty() || url.hasUser) out += "//";
      if (url.hasUser) {
        out += escape(url.username, mode::userPassword);
        if (url.passwordSet) {
          out += ':';
          out += escape(url.password, mode::userPassword);
        }
        out += '@';
      }
      out += escape(url.host, mode::host);
    }
    std::string path = escapedPath(url);
    // Without the slash, a path set as "x" on host "h" would run into the host as "hx".
    if (!path.empty() && path.front() != '/' && !url.host.empty()) out += '/';
    // Nothing written so far means no scheme, user or host, so the path opens the text.
    if (out.empty()) {
      // A colon in the first segment of a relative path would read as a
      // scheme: "./" keeps it a path.
      std::string_view segment = std::string_view(path).substr(0, path.find('/'));
      if (segment.find(':') != std::string_view::npos) out += "./";
    }
    out += path;
  }
  if (url.forceQuery || !url.rawQuery.empty()) {
    out += '?';
    out += url.rawQuery;
  }
  if (!url.fragment.empty()) {
    out += '#';
    out += escapedFragment(url);
  }
  return out;
}

queryValues parseQuery(std::string_view rawQuery) {
  queryValues values;
  while (!rawQuery.empty()) {
    size_t amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    // Skipping empty pairs tolerates "a=1&&b=2" and a leading '&'.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    // The first '=' splits the pair: "c=x=y" gives "x=y", and a bare "b" gives an empty value.
    // Repeated names add to the same list in order of arrival.
    size_t equals = pair.find('=');
    auto name = unescape(pair.substr(0, equals), mode::queryComponent);
    auto value = unescape(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1),
                          mode::queryComponent);
    if (!name.ok() || !value.ok()) continue;
    values[std::move(*name)].push_back(std::move(*value));
  }
  return values;
}

std::string encodeQuery(const queryValues& values) {
  std::string out;
  // The map supplies the sorted order. A name with an empty list writes nothing, and a bare "b"
  // read by parseQuery comes back as "b=".
  for (const auto& [name, list] : values) {
    std::string escapedName = queryEscape(name);
    for (const auto& value : list) {
      if (!out.empty()) out += '&';
      out += escapedName;
      out += '=';
      out += queryEscape(value);
    }
  }
  return out;
}

std::string queryEscape(std::string_view text) { return escape(text, mode::queryComponent); }

base::Result<std::string> queryUnescape(std::string_view text) { return unescape(text, mode::queryComponent); }

// Unlike queryUnescape, this leaves '+' as it is.
base::Result<std::string> fragmentUnescape(std::string_view text) { return unescape(text, mode::fragment); }

}  // namespace devtools
