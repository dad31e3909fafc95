// The libcurl adapter of one exchange. The easy handle runs under a private
// multi handle so that the end of the context wakes the transfer at once
// (curl_multi_wakeup is safe from any thread) instead of at the next
// progress tick; leaving the loop and cleaning up aborts the transfer.
//
// Redirects are followed here, one request per hop on the same handles,
// rather than by libcurl: libcurl repeats a method given by name (DELETE,
// PUT) after a 303 or 302, where HTTP clients switch to GET, and it would
// not apply the rules for credentials on redirects to another host.
#include "devtools/utilities/http_transfer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/log.h"
#include "base/scope_exit.h"
#include "devtools/utilities/http_redaction.h"
#include "devtools/utilities/http_response_reader.h"
#include "devtools/utilities/http_url.h"

namespace devtools {
namespace {

constexpr int maxRedirects = 10;

base::Error initCurl() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return base::errorf("initialise HTTP client: {}", curl_easy_strerror(code));
  return {};
}

// A libcurl message in this system's style: no capital first letter
// (unless the word is an acronym) and no final full stop.
std::string plainMessage(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '.' || text.back() == ' ')) text.pop_back();
  if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text.empty() ? "HTTP request failed" : text;
}

std::string transportMessage(const char* buffer, CURLcode code) {
  return plainMessage(buffer[0] != '\0' ? buffer : curl_easy_strerror(code));
}

bool validHeaderValue(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Names and values that cannot go on the wire unchanged (a line break in a
// value would inject headers) are refused before anything is sent.
base::Error checkHeaders(const std::map<std::string, std::string>& headers) {
  for (const auto& [name, value] : headers) {
    if (!validHeaderName(name)) return base::errorf("invalid header field name {}", base::quote(name));
    if (!validHeaderValue(value)) return base::errorf("invalid header field value for {}", base::quote(name));
  }
  return {};
}

struct slistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using slistPtr = std::unique_ptr<curl_slist, slistDeleter>;

// The request header lines for libcurl. Framing headers are the client's
// own business, as in other HTTP clients; libcurl's defaults that the
// caller did not ask for (Accept, Expect, a form Content-Type) are turned
// off so that the request carries what the caller gave.
base::Result<slistPtr> headerLines(const std::map<std::string, std::string>& headers) {
  slistPtr list;
  auto append = [&list](const std::string& line) {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) return false;
    if (list == nullptr) list.reset(head);
    return true;
  };
  for (const auto& [name, value] : headers) {
    if (name == "Content-Length" || name == "Transfer-Encoding") continue;
    // "Name;" is libcurl's way to send a header with an empty value.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) return base::Error::make("out of memory");
  }
  for (const char* suppressed : {"Accept", "Expect", "Content-Type"}) {
    if (headers.count(suppressed) == 0 && !append(std::string(suppressed) + ":")) {
      return base::Error::make("out of memory");
    }
  }
  return list;
}

// Host name (lower case, IPv6 in brackets) and port (the scheme's default
// when none is written).
std::pair<std::string, std::string> hostAndPort(const parsedURL& url) {
  std::string_view host = url.host;
  std::string_view port;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  std::string name(host);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (port.empty()) port = url.scheme == "https" ? "443" : "80";
  return {name, std::string(port)};
}

// Whether credentials given for `initial` may go to `next`: the same scheme
// and port, and the same host or one of its subdomains.
bool sameAuthority(const parsedURL& initial, const parsedURL& next) {
  if (initial.scheme != next.scheme) return false;
  auto [parent, parentPort] = hostAndPort(initial);
  auto [sub, subPort] = hostAndPort(next);
  if (parentPort != subPort) return false;
  if (sub == parent) return true;
  // An IPv6 literal or zone is never a subdomain of anything.
  if (sub.find_first_of(":%[") != std::string::npos) return false;
  return sub.size() > parent.size() && sub.compare(sub.size() - parent.size(), parent.size(), parent) == 0 &&
         sub[sub.size() - parent.size() - 1] == '.';
}

// The caller's headers for a redirected request: credentials, and a Host
// override, stay behind when the redirect leaves the original host.
std::map<std::string, std::string> redirectHeaders(const std::map<std::string, std::string>& headers,
                                                   const parsedURL& initial, const parsedURL& next) {
  if (sameAuthority(initial, next)) return headers;
  std::map<std::string, std::string> kept;
  for (const auto& [name, value] : headers) {
    if (sensitiveHTTPHeader(name) || name == "Www-Authenticate" || name == "Cookie2" || name == "Host") continue;
    kept.emplace(name, value);
  }
  return kept;
}

// Loopback hosts are never reached through a proxy from the environment:
// the service being debugged runs on this machine.
bool loopbackHost(const parsedURL& url) {
  std::string name = hostAndPort(url).first;
  if (name == "localhost" || name == "[::1]") return true;
  in_addr address{};
  return inet_pton(AF_INET, name.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Owns the handles of one exchange and releases them in the order libcurl
// wants: the easy handle leaves the multi handle before either is freed.
class curlSession {
 public:
  curlSession() : easy_(curl_easy_init()), multi_(curl_multi_init()) {}
  ~curlSession() {
    detach();
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  curlSession(const curlSession&) = delete;
  curlSession& operator=(const curlSession&) = delete;

  bool ok() const { return easy_ != nullptr && multi_ != nullptr; }
  CURL* easy() const { return easy_; }
  CURLM* multi() const { return multi_; }

  // Clears the options of the previous hop; connections stay cached.
  void reset() {
    curl_easy_reset(easy_);
    setCode_ = CURLE_OK;
  }
  // Sets an option unless an earlier one failed; the first failure stays.
  template <typename T>
  void set(CURLoption option, T value) {
    if (setCode_ == CURLE_OK) setCode_ = curl_easy_setopt(easy_, option, value);
  }
  CURLcode setCode() const { return setCode_; }

  CURLMcode attach() {
    CURLMcode code = curl_multi_add_handle(multi_, easy_);
    attached_ = code == CURLM_OK;
    return code;
  }
  void detach() {
    if (attached_) curl_multi_remove_handle(multi_, easy_);
    attached_ = false;
  }

 private:
  CURL* easy_;
  CURLM* multi_;
  bool attached_ = false;
  CURLcode setCode_ = CURLE_OK;
};

void configureMethod(curlSession& session, const std::string& method, const std::string& body, bool withBody) {
  if (method == "HEAD") {
    session.set(CURLOPT_NOBODY, 1L);
    return;
  }
  bool sendsBody = withBody && (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH");
  if (sendsBody) {
    session.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    session.set(CURLOPT_POSTFIELDS, body.data());
  }
  if (method == "GET" && !sendsBody) {
    session.set(CURLOPT_HTTPGET, 1L);
  } else {
    session.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// Drives one request until it completes or the context ends; the handle
// leaves the multi handle on every way out.
base::Result<CURLcode> runTransfer(const base::ContextPtr& ctx, curlSession& session) {
  if (CURLMcode code = session.attach(); code != CURLM_OK) {
    return base::errorf("start HTTP request: {}", curl_multi_strerror(code));
  }
  base::ScopeExit detach([&session] { session.detach(); });
  CURLM* multi = session.multi();
  for (;;) {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code == CURLM_OK && running == 0) break;
    if (ctx->done()) return ctx->err();
    if (code == CURLM_OK) code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (code != CURLM_OK) return base::errorf("HTTP request: {}", curl_multi_strerror(code));
    if (ctx->done()) return ctx->err();
  }
  CURLcode result = CURLE_OK;
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  return result;
}

struct curlURLDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct curlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// The URL a Location value names, relative ones resolved against the URL
// of the request that got it.
base::Result<parsedURL> resolveLocation(const std::string& requestURL, const std::string& location) {
  std::unique_ptr<CURLU, curlURLDeleter> handle(curl_url());
  if (handle == nullptr) return base::Error::make("out of memory");
  constexpr unsigned int flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, requestURL.c_str(), flags);
  if (code == CURLUE_OK) code = curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), flags);
  char* text = nullptr;
  if (code == CURLUE_OK) code = curl_url_get(handle.get(), CURLUPART_URL, &text, 0);
  std::unique_ptr<char, curlTextDeleter> owned(text);
  if (code != CURLUE_OK) return base::Error::make(plainMessage(curl_url_strerror(code)));
  return parseURL(owned.get());
}

httpExchangeResponse finalResponse(curlSession& session, httpResponseReader& reader, size_t maxBodyBytes) {
  httpExchangeResponse response;
  curl_easy_getinfo(session.easy(), CURLINFO_RESPONSE_CODE, &response.statusCode);
  response.status = httpStatusFromLine(reader.statusLine(), response.statusCode);
  for (const auto& [name, value] : reader.headers()) response.headers[canonicalHeaderKey(name)].push_back(value);
  response.body = reader.takeBody();
  response.truncated = response.body.size() > maxBodyBytes;
  if (response.truncated) response.body.resize(maxBodyBytes);
  return response;
}

}  // namespace

bool validHTTPMethod(std::string_view method) { return validHeaderName(method); }

base::Result<httpExchangeResponse> performHTTPExchange(const base::ContextPtr& ctx,
                                                       const httpExchangeRequest& request) {
  if (!validHTTPMethod(request.method)) return base::errorf("invalid method {}", base::quote(request.method));
  if (base::Error err = checkHeaders(request.headers); err) return err;
  auto initial = parseURL(request.url);
  if (!initial.ok()) return initial.error();
  if (base::Error err = initCurl(); err) return err;
  if (ctx->done()) return ctx->err();

  // Declared before the session: libcurl may point at them until it is gone.
  std::optional<httpResponseReader> reader;
  slistPtr headers;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  curlSession session;
  if (!session.ok()) return base::Error::make("initialise HTTP client: out of memory");
  base::DoneRegistration wake = ctx->onDone([multi = session.multi()] { curl_multi_wakeup(multi); });
  auto deadline = std::chrono::steady_clock::now() + request.timeout;

  std::string method = request.method;
  std::string url = request.url;
  parsedURL current = *initial;
  bool withBody = true;
  for (int redirects = 0;; ++redirects) {
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return base::deadlineExceededError();
    auto lines = headerLines(redirects == 0 ? request.headers : redirectHeaders(request.headers, *initial, current));
    if (!lines.ok()) return lines.error();
    headers = std::move(*lines);
    reader.emplace(request.maxBodyBytes);
    errorBuffer[0] = '\0';

    session.reset();
    session.set(CURLOPT_URL, url.c_str());
    session.set(CURLOPT_NOSIGNAL, 1L);
    session.set(CURLOPT_ERRORBUFFER, errorBuffer.data());
    session.set(CURLOPT_PROTOCOLS_STR, "http,https");
    if (loopbackHost(current)) session.set(CURLOPT_NOPROXY, "*");
    session.set(CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    // The path goes out as written: no "/../" squashing.
    session.set(CURLOPT_PATH_AS_IS, 1L);
    session.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    session.set(CURLOPT_HEADERFUNCTION, &httpResponseReader::onHeader);
    session.set(CURLOPT_HEADERDATA, static_cast<void*>(&*reader));
    session.set(CURLOPT_WRITEFUNCTION, &httpResponseReader::onBody);
    session.set(CURLOPT_WRITEDATA, static_cast<void*>(&*reader));
    session.set(CURLOPT_HTTPHEADER, headers.get());
    configureMethod(session, method, request.body, withBody);
    if (session.setCode() != CURLE_OK) {
      return base::errorf("configure HTTP request: {}", curl_easy_strerror(session.setCode()));
    }

    auto result = runTransfer(ctx, session);
    if (!result.ok()) return result.error();
    if (reader->headersTooLarge()) {
      return base::errorf("server response headers exceeded {} bytes; aborted", httpResponseReader::maxHeaderBytes);
    }
    if (*result == CURLE_WRITE_ERROR && reader->stoppedOnPurpose()) *result = CURLE_OK;
    if (*result != CURLE_OK) {
      if (ctx->done()) return ctx->err();
      if (*result == CURLE_OPERATION_TIMEDOUT) return base::deadlineExceededError();
      return base::Error::make(transportMessage(errorBuffer.data(), *result));
    }
    if (!reader->isRedirect()) return finalResponse(session, *reader, request.maxBodyBytes);

    if (redirects == maxRedirects) return base::errorf("stopped after {} redirects", maxRedirects);
    auto nextURL = resolveLocation(url, reader->location());
    if (!nextURL.ok()) {
      return base::errorf("failed to parse Location header {}: {}", base::quote(reader->location()),
                          nextURL.error().text());
    }
    if (nextURL->scheme != "http" && nextURL->scheme != "https") {
      return base::errorf("unsupported protocol scheme {}", base::quote(nextURL->scheme));
    }
    // 301, 302 and 303 continue with GET and no body (HEAD stays HEAD);
    // 307 and 308 repeat the request as it was.
    long code = reader->statusCode();
    if (code == 301 || code == 302 || code == 303) {
      withBody = false;
      if (method != "GET" && method != "HEAD") method = "GET";
    }
    url = urlString(*nextURL);
    current = std::move(*nextURL);
  }
}

}  // namespace devtools
