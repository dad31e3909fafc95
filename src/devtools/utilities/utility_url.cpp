// The "url" utility domain: query-component escaping and unescaping, and a
// URL parser that splits a reference into scheme, host, decoded path, query
// parameters and fragment. Parsing, escaping rules and error texts follow
// Go's net/url, which is what agents and their scripts expect.
#include <string>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "devtools/utilities/http_url.h"
#include "devtools/utilities/utility_domains.h"

namespace devtools {
namespace {

// The part of a URL being escaped or unescaped; each allows different bytes.
enum class urlPart { path, host, zone, userPassword, queryComponent, fragment };

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned char unhex(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return static_cast<unsigned char>(c - 'A' + 10);
}

bool shouldEscape(unsigned char c, urlPart part) {
  if (isAlnum(c)) return false;
  if (part == urlPart::host || part == urlPart::zone) {
    // Sub-delimiters, the port colon, IPv6 brackets and the few bytes that
    // are left and could never be %-encoded in a host.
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
      switch (part) {
        case urlPart::path: return c == '?';
        case urlPart::userPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case urlPart::queryComponent: return true;
        case urlPart::fragment: return false;
        default: break;
      }
      break;
    default:
      break;
  }
  if (part == urlPart::fragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

base::Error escapeError(std::string_view fragment) {
  return base::Error::make("invalid URL escape " + base::quote(fragment), base::ErrorKind::invalidArgument);
}

// Turns %XX into its byte (and "+" into a blank in a query component). Hosts
// may %-encode only bytes outside ASCII (and "%25" before a zone); ASCII
// bytes a host cannot hold are refused.
base::Result<std::string> unescape(std::string_view s, urlPart part) {
  bool changes = false;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '%') {
      changes = true;
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return escapeError(s.substr(i, 3));
      const std::string_view escape = s.substr(i, 3);
      if (part == urlPart::host && unhex(s[i + 1]) < 8 && escape != "%25") return escapeError(escape);
      if (part == urlPart::zone) {
        const auto value = static_cast<unsigned char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
        if (escape != "%25" && value != ' ' && shouldEscape(value, urlPart::host)) return escapeError(escape);
      }
      i += 3;
      continue;
    }
    if (c == '+') {
      changes = changes || part == urlPart::queryComponent;
    } else if ((part == urlPart::host || part == urlPart::zone) && static_cast<unsigned char>(c) < 0x80 &&
               shouldEscape(static_cast<unsigned char>(c), part)) {
      return base::Error::make("invalid character " + base::quote(s.substr(i, 1)) + " in host name",
                               base::ErrorKind::invalidArgument);
    }
    ++i;
  }
  if (!changes) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out += static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && part == urlPart::queryComponent) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}


// Each name mapped to its values in order. Pairs with a semicolon or a
// malformed escape are left out; they do not fail the parse.
base::Json parseQuery(std::string_view query) {
  base::Json values = base::Json::object();
  while (!query.empty()) {
    std::string_view pair = query;
    const std::size_t amp = query.find('&');
    if (amp == std::string_view::npos) {
      query = {};
    } else {
      pair = query.substr(0, amp);
      query.remove_prefix(amp + 1);
    }
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::string_view rawValue;
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos) {
      rawValue = pair.substr(eq + 1);
      pair = pair.substr(0, eq);
    }
    auto key = unescape(pair, urlPart::queryComponent);
    if (!key.ok()) continue;
    auto value = unescape(rawValue, urlPart::queryComponent);
    if (!value.ok()) continue;
    base::Json& list = values[*key];
    if (list.is_null()) list = base::Json::array();
    list.push_back(std::move(*value));
  }
  return values;
}

struct parsedURL {
  std::string scheme;
  std::string host;
  std::string path;
  std::string rawQuery;
  std::string fragment;
};

// The scheme before the first colon, if the text starts with one; letters
// first, then letters, digits, "+", "-" and ".".
base::Result<std::pair<std::string_view, std::string_view>> splitScheme(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::pair<std::string_view, std::string_view>{{}, raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Error::make("missing protocol scheme");
      return std::pair<std::string_view, std::string_view>{raw.substr(0, i), raw.substr(i + 1)};
    }
    break;
  }
  return std::pair<std::string_view, std::string_view>{{}, raw};
}

bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port.front() != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

base::Error invalidPort(std::string_view colonPort) {
  return base::Error::make("invalid port " + base::quote(colonPort) + " after host");
}

base::Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    // An IP literal, possibly with a zone introduced by "%25".
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return base::Error::make("missing ']' in host");
    if (!validOptionalPort(host.substr(close + 1))) return invalidPort(host.substr(close + 1));
    const std::size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto address = unescape(host.substr(0, zone), urlPart::host);
      if (!address.ok()) return address.error();
      auto zoneName = unescape(host.substr(zone, close - zone), urlPart::zone);
      if (!zoneName.ok()) return zoneName.error();
      auto rest = unescape(host.substr(close), urlPart::host);
      if (!rest.ok()) return rest.error();
      return *address + *zoneName + *rest;
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) return invalidPort(host.substr(colon));
  }
  return unescape(host, urlPart::host);
}

bool validUserinfo(std::string_view userinfo) {
  for (char c : userinfo) {
    if (isAlnum(static_cast<unsigned char>(c))) continue;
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

// user information "@" host; the user information is checked and dropped,
// since the record shows only the host.
base::Result<std::string> parseAuthority(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host.ok() || at == std::string_view::npos) return host;
  const std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return base::Error::make("net/url: invalid userinfo");
  const std::size_t colon = userinfo.find(':');
  auto user = unescape(userinfo.substr(0, colon), urlPart::userPassword);
  if (!user.ok()) return user.error();
  if (colon != std::string_view::npos) {
    auto password = unescape(userinfo.substr(colon + 1), urlPart::userPassword);
    if (!password.ok()) return password.error();
  }
  return host;
}

bool hasControlByte(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Everything before the fragment.
base::Result<parsedURL> parseReference(std::string_view raw) {
  if (hasControlByte(raw)) return base::Error::make("net/url: invalid control character in URL");
  parsedURL url;
  if (raw == "*") {
    url.path = "*";
    return url;
  }
  auto scheme = splitScheme(raw);
  if (!scheme.ok()) return scheme.error();
  for (char c : scheme->first) url.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  std::string_view rest = scheme->second;

  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    // A lone final "?" asks for an empty query; the raw query is empty then.
    url.rawQuery = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  const bool rooted = !rest.empty() && rest.front() == '/';
  if (!rooted) {
    // A rootless path after a scheme is opaque: no host, no path.
    if (!url.scheme.empty()) return url;
    const std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return base::Error::make("first path segment in URL cannot contain colon");
    }
  }
  const bool authority = rest.substr(0, 2) == "//" && (!url.scheme.empty() || rest.substr(0, 3) != "///");
  if (authority) {
    std::string_view text = rest.substr(2);
    rest = {};
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
      rest = text.substr(slash);
      text = text.substr(0, slash);
    }
    auto host = parseAuthority(text);
    if (!host.ok()) return host.error();
    url.host = std::move(*host);
  }
  auto path = unescape(rest, urlPart::path);
  if (!path.ok()) return path.error();
  url.path = std::move(*path);
  return url;
}

base::Error parseError(std::string_view url, const base::Error& cause) {
  return base::wrapAs(cause, "parse " + base::quote(url), base::ErrorKind::invalidArgument);
}

base::Result<base::Json> parseURLRecord(std::string_view raw) {
  const std::size_t hash = raw.find('#');
  const std::string_view reference = raw.substr(0, hash);
  auto url = parseReference(reference);
  if (!url.ok()) return parseError(reference, url.error());
  if (hash != std::string_view::npos) {
    auto fragment = unescape(raw.substr(hash + 1), urlPart::fragment);
    if (!fragment.ok()) return parseError(raw, fragment.error());
    url->fragment = std::move(*fragment);
  }
  return base::Json::object({{"scheme", url->scheme},
                             {"host", url->host},
                             {"path", url->path},
                             {"query", parseQuery(url->rawQuery)},
                             {"fragment", url->fragment}});
}

}  // namespace

base::Result<base::Json> urlUtility(std::string_view operation, std::string_view input) {
  if (operation == "encode") return base::Json(queryEscape(input));
  if (operation == "decode") {
    auto text = unescape(input, urlPart::queryComponent);
    if (!text.ok()) return text.error();
    return base::Json(std::move(*text));
  }
  if (operation == "parse") return parseURLRecord(input);
  return base::Error::make("url operation must be encode, decode, or parse");
}

}  // namespace devtools
