// The libcurl adapter of one exchange. The easy handle runs under a private
// multi handle so that the end of the context wakes the transfer at once
// (curl_multi_wakeup is safe from any thread) instead of at the next
// progress tick; leaving the loop and cleaning up aborts the transfer.
#include "devtools/utilities/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/log.h"
#include "devtools/utilities/http_redaction.h"
#include "devtools/utilities/http_status_text.h"

namespace devtools {
namespace {

constexpr long maxRedirects = 10;
// Header bytes allowed per response, so a hostile server cannot make the
// client hold unbounded header data.
constexpr size_t maxResponseHeaderBytes = 10 << 20;

base::Error initCurl() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return base::errorf("initialise HTTP client: {}", curl_easy_strerror(code));
  return {};
}

// What the callbacks collect; reset at every response of a redirect chain.
struct transferState {
  size_t limit = 0;  // the cap plus one byte
  std::string body;
  bool capReached = false;
  bool inHeaders = false;
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> headers;
  size_t headerBytes = 0;
  bool headersTooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<transferState*>(user);
  size_t length = size * count;
  size_t take = std::min(length, state->limit - state->body.size());
  state->body.append(data, take);
  if (state->body.size() < state->limit) return length;
  // One byte past the cap exists: stop the transfer here (a short count
  // makes libcurl abort with a write error, which is no failure here).
  state->capReached = true;
  return 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<transferState*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (!state->inHeaders) {
    // A status line starts a response (an interim 1xx, a redirect or the
    // final one); anything else outside a header block is a trailer.
    if (line.substr(0, 5) == "HTTP/") {
      state->statusLine = std::string(line);
      state->headers.clear();
      state->body.clear();
      state->headerBytes = length;
      state->inHeaders = true;
    }
    return length;
  }
  if (line.empty()) {
    state->inHeaders = false;
    return length;
  }
  state->headerBytes += length;
  if (state->headerBytes > maxResponseHeaderBytes) {
    state->headersTooLarge = true;
    return 0;
  }
  if (isBlank(line.front())) {
    // A folded continuation joins the previous value with one space.
    std::string_view more = trimBlanks(line);
    if (!state->headers.empty() && !more.empty()) {
      std::string& value = state->headers.back().second;
      if (!value.empty()) value += ' ';
      value += more;
    }
    return length;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return length;
  state->headers.emplace_back(std::string(line.substr(0, colon)), std::string(trimBlanks(line.substr(colon + 1))));
  return length;
}

// Go's form of the status: the text after the protocol, or for HTTP/2 and
// HTTP/3 (which carry only the code) the code and its reason phrase.
std::string statusText(std::string_view line, long code) {
  size_t space = line.find(' ');
  std::string_view protocol = line.substr(0, space);
  if (space == std::string_view::npos || protocol.substr(0, 6) == "HTTP/2" || protocol.substr(0, 6) == "HTTP/3") {
    return std::to_string(code) + " " + std::string(httpStatusText(code));
  }
  std::string_view rest = line.substr(space + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return std::string(rest);
}

// libcurl's message in this system's style: no capital first letter (unless
// the word is an acronym) and no final full stop.
std::string transportMessage(const char* buffer, CURLcode code) {
  std::string text = buffer[0] != '\0' ? buffer : curl_easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '.' || text.back() == ' ')) text.pop_back();
  if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text.empty() ? "HTTP request failed" : text;
}

bool validHeaderValue(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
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
    if (!validHeaderName(name)) return base::errorf("invalid header field name {}", base::quote(name));
    if (!validHeaderValue(value)) return base::errorf("invalid header field value for {}", base::quote(name));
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

// Owns the handles of one exchange and releases them in the order libcurl
// wants: the easy handle leaves the multi handle before either is freed.
class curlSession {
 public:
  curlSession() : easy_(curl_easy_init()), multi_(curl_multi_init()) {}
  ~curlSession() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  curlSession(const curlSession&) = delete;
  curlSession& operator=(const curlSession&) = delete;

  bool ok() const { return easy_ != nullptr && multi_ != nullptr; }
  CURL* easy() const { return easy_; }
  CURLM* multi() const { return multi_; }

  // Sets an option unless an earlier one failed; the first failure stays.
  template <typename T>
  void set(CURLoption option, T value) {
    if (setCode_ == CURLE_OK) setCode_ = curl_easy_setopt(easy_, option, value);
  }
  CURLcode setCode() const { return setCode_; }

  CURLMcode add() {
    CURLMcode code = curl_multi_add_handle(multi_, easy_);
    added_ = code == CURLM_OK;
    return code;
  }

 private:
  CURL* easy_;
  CURLM* multi_;
  bool added_ = false;
  CURLcode setCode_ = CURLE_OK;
};

void configureMethod(curlSession& session, const httpExchangeRequest& request) {
  const std::string& method = request.method;
  if (method == "HEAD") {
    session.set(CURLOPT_NOBODY, 1L);
    return;
  }
  bool sendsBody = !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (sendsBody) {
    session.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    session.set(CURLOPT_POSTFIELDS, request.body.data());
  }
  // A plain POST keeps libcurl's redirect rules (GET after 301, 302, 303;
  // the same POST after 307, 308); other methods are sent by name.
  if (method == "GET" && !sendsBody) {
    session.set(CURLOPT_HTTPGET, 1L);
  } else if (method != "POST") {
    session.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// Drives the transfer until it completes or the context ends.
base::Error runTransfer(const base::ContextPtr& ctx, curlSession& session) {
  if (CURLMcode code = session.add(); code != CURLM_OK) {
    return base::errorf("start HTTP request: {}", curl_multi_strerror(code));
  }
  CURLM* multi = session.multi();
  base::DoneRegistration wake = ctx->onDone([multi] { curl_multi_wakeup(multi); });
  for (;;) {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code == CURLM_OK && running == 0) return {};
    if (ctx->done()) return ctx->err();
    if (code == CURLM_OK) code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (code != CURLM_OK) return base::errorf("HTTP request: {}", curl_multi_strerror(code));
    if (ctx->done()) return ctx->err();
  }
}

CURLcode transferResult(CURLM* multi) {
  CURLcode result = CURLE_OK;
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  return result;
}

}  // namespace

bool validHTTPMethod(std::string_view method) { return validHeaderName(method); }

base::Result<httpExchangeResponse> performHTTPExchange(const base::ContextPtr& ctx,
                                                       const httpExchangeRequest& request) {
  if (!validHTTPMethod(request.method)) return base::errorf("invalid method {}", base::quote(request.method));
  if (base::Error err = initCurl(); err) return err;
  auto headers = headerLines(request.headers);
  if (!headers.ok()) return headers.error();
  if (ctx->done()) return ctx->err();

  // Declared before the session: libcurl may use them until it is gone.
  transferState state;
  state.limit = request.maxBodyBytes + 1;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curlSession session;
  if (!session.ok()) return base::Error::make("initialise HTTP client: out of memory");

  session.set(CURLOPT_URL, request.url.c_str());
  session.set(CURLOPT_NOSIGNAL, 1L);
  session.set(CURLOPT_ERRORBUFFER, static_cast<char*>(errorBuffer));
  session.set(CURLOPT_PROTOCOLS_STR, "http,https");
  session.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  session.set(CURLOPT_FOLLOWLOCATION, 1L);
  session.set(CURLOPT_MAXREDIRS, maxRedirects);
  session.set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // The path goes out as written: no "/../" squashing.
  session.set(CURLOPT_PATH_AS_IS, 1L);
  session.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  session.set(CURLOPT_WRITEFUNCTION, &onBody);
  session.set(CURLOPT_WRITEDATA, static_cast<void*>(&state));
  session.set(CURLOPT_HEADERFUNCTION, &onHeader);
  session.set(CURLOPT_HEADERDATA, static_cast<void*>(&state));
  session.set(CURLOPT_HTTPHEADER, headers->get());
  configureMethod(session, request);
  if (session.setCode() != CURLE_OK) {
    return base::errorf("configure HTTP request: {}", curl_easy_strerror(session.setCode()));
  }

  if (base::Error err = runTransfer(ctx, session); err) return err;
  CURLcode result = transferResult(session.multi());
  if (state.headersTooLarge) {
    return base::errorf("server response headers exceeded {} bytes; aborted", maxResponseHeaderBytes);
  }
  if (result == CURLE_WRITE_ERROR && state.capReached) result = CURLE_OK;
  if (result != CURLE_OK) {
    if (ctx->done()) return ctx->err();
    if (result == CURLE_OPERATION_TIMEDOUT) return base::deadlineExceededError();
    if (result == CURLE_TOO_MANY_REDIRECTS) return base::errorf("stopped after {} redirects", maxRedirects);
    return base::Error::make(transportMessage(errorBuffer, result));
  }

  httpExchangeResponse response;
  curl_easy_getinfo(session.easy(), CURLINFO_RESPONSE_CODE, &response.statusCode);
  response.status = statusText(state.statusLine, response.statusCode);
  for (auto& [name, value] : state.headers) response.headers[canonicalHeaderKey(name)].push_back(std::move(value));
  response.truncated = state.body.size() > request.maxBodyBytes;
  if (response.truncated) state.body.resize(request.maxBodyBytes);
  response.body = std::move(state.body);
  return response;
}

}  // namespace devtools
