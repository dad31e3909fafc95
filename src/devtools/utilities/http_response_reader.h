// Collects one HTTP response from libcurl's header and body callbacks: the
// status line and headers of the last response received (interim 1xx ones
// are replaced, trailers ignored) and at most a cap plus one byte of body.
// The body of a redirect that will be followed is not read at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devtools {

class httpResponseReader {
 public:
  explicit httpResponseReader(size_t maxBodyBytes) : limit_(maxBodyBytes + 1) {}

  // libcurl callbacks; `user` is the reader.
  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static size_t onBody(char* data, size_t size, size_t count, void* user);

  const std::string& statusLine() const { return statusLine_; }
  // The code of the status line; 0 when there was none.
  long statusCode() const;
  // Header names as received, values trimmed, in arrival order.
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  // The first Location value; empty when none.
  std::string location() const;
  // A 301, 302, 303, 307 or 308 response with a Location: one to follow.
  bool isRedirect() const { return redirect_; }

  std::string takeBody() { return std::move(body_); }
  size_t bodySize() const { return body_.size(); }
  // One byte past the cap arrived and reading stopped there.
  bool capReached() const { return capReached_; }
  // Reading stopped on purpose (cap passed, or a redirect's body), so the
  // write error libcurl reports for it is no failure.
  bool stoppedOnPurpose() const { return capReached_ || skippedRedirectBody_; }
  bool headersTooLarge() const { return headersTooLarge_; }

  // Header bytes allowed per response, so a hostile server cannot make the
  // client hold unbounded header data.
  static constexpr size_t maxHeaderBytes = 10 << 20;

 private:
  size_t header(std::string_view line, size_t length);
  size_t body(const char* data, size_t length);
  void endOfHeaders();

  size_t limit_;
  std::string body_;
  bool capReached_ = false;
  bool inHeaders_ = false;
  bool redirect_ = false;
  bool skippedRedirectBody_ = false;
  std::string statusLine_;
  std::vector<std::pair<std::string, std::string>> headers_;
  size_t headerBytes_ = 0;
  bool headersTooLarge_ = false;
};

// Go's form of the status: the status line after the protocol ("404 Not
// Found"); for HTTP/2 and HTTP/3, which carry only the code, the code and
// its standard reason phrase.
std::string httpStatusFromLine(std::string_view line, long code);

}  // namespace devtools
