// request_api against a real HTTP server on 127.0.0.1: what is sent, what
// the result shows (and hides), the body cap, redirects, time-outs, refused
// connections and cancellation.
#include "devtools/utilities/http_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "http_test_server.h"

namespace devtools {
namespace {

using testing::httpResponse;
using testing::loopbackHTTPServer;
using testing::recordedRequest;
using testing::serverConnection;

// Arguments as the host delivers them: JSON text decoded into generic values.
base::Json argsFrom(const std::string& json) {
  auto parsed = base::parseJson(json);
  EXPECT_TRUE(parsed.ok()) << json;
  return parsed.ok() ? *parsed : base::Json::object();
}

std::string jsonText(const std::string& text) {
  std::string out;
  base::appendJsonString(out, text);
  return out;
}

base::Json urlArgs(const std::string& url) { return base::Json::object({{"url", url}}); }

// The result record of a call that must succeed.
base::Json resultOf(const pluginsdk::ToolOutcome& outcome) {
  EXPECT_FALSE(outcome.error) << outcome.error.text();
  if (outcome.error || !outcome.value || !outcome.value->Data) return base::Json::object();
  EXPECT_TRUE(outcome.value->Success);
  return *outcome.value->Data;
}

// The error text of a call that must fail without a result.
std::string errorOf(const pluginsdk::ToolOutcome& outcome) {
  EXPECT_TRUE(outcome.error);
  EXPECT_FALSE(outcome.value.has_value());
  return outcome.error.text();
}

// A one-shot event a handler raises and the test waits for.
class eventFlag {
 public:
  void set() {
    {
      std::lock_guard lock(mu_);
      set_ = true;
    }
    cv_.notify_all();
  }
  bool waitFor(std::chrono::seconds bound) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [this] { return set_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

// Serves a few fixed routes used by several tests.
void routes(const recordedRequest& request, serverConnection& connection) {
  const std::string& target = request.target;
  if (target.rfind("/redirect/", 0) == 0) {
    int left = std::stoi(target.substr(10));
    if (left == 0) {
      connection.send(httpResponse(200, "OK", "done", {"Content-Type: text/plain"}));
    } else {
      connection.send(httpResponse(302, "Found", "moving",
                                   {"Location: /redirect/" + std::to_string(left - 1), "X-Hop: yes",
                                    "Set-Cookie: hop=1"}));
    }
  } else if (target == "/missing") {
    connection.send(httpResponse(404, "Not Found", "no such thing", {"Content-Type: text/plain"}));
  } else if (target == "/interim") {
    connection.send("HTTP/1.1 103 Early Hints\r\nX-Interim: 1\r\n\r\n" +
                    httpResponse(200, "OK", "final", {"X-Final: 1"}));
  } else if (target == "/bad-utf8") {
    connection.send(httpResponse(200, "OK", "\xff\xfe ok \xc3", {"Content-Type: text/plain"}));
  } else {
    connection.send(httpResponse(200, "OK", "hello",
                                 {"Content-Type: text/plain; charset=utf-8", "Set-Cookie: session=abc",
                                  "Set-Cookie: theme=dark", "x-api-key: k1", "Authorization: Bearer t",
                                  "X-Multi: a", "X-Multi: b", "x-lower-case: v"}));
  }
}

TEST(RequestAPITest, ResultRecordShowsResponseAndRedactsSensitiveHeaders) {
  loopbackHTTPServer server(routes);
  ASSERT_TRUE(server.ok());
  auto outcome = requestAPI(base::background(), urlArgs(server.url("/hello")));
  base::Json result = resultOf(outcome);

  EXPECT_EQ(result["status"], "200 OK");
  EXPECT_EQ(result["status_code"], 200);
  EXPECT_EQ(result["body"], "hello");
  EXPECT_EQ(result["body_bytes"], 5);
  EXPECT_EQ(result["truncated"], false);
  EXPECT_GE(result["duration_ms"].get<int64_t>(), 0);
  EXPECT_EQ(result["request"], base::Json::object({{"method", "GET"}, {"url", server.url("/hello")}}));

  const base::Json& headers = result["headers"];
  EXPECT_EQ(headers["Content-Type"], base::Json::array({"text/plain; charset=utf-8"}));
  EXPECT_EQ(headers["X-Multi"], base::Json::array({"a", "b"}));
  EXPECT_EQ(headers["X-Lower-Case"], base::Json::array({"v"}));
  for (const char* hidden : {"Set-Cookie", "X-Api-Key", "Authorization"}) {
    EXPECT_EQ(headers[hidden], base::Json::array({"[redacted]"})) << hidden;
  }
  // The output is the result as indented canonical JSON, with no secret.
  ASSERT_TRUE(outcome.value.has_value());
  EXPECT_EQ(outcome.value->Output, *base::encodeJsonIndent(result));
  for (const char* secret : {"session=abc", "theme=dark", "k1", "Bearer t"}) {
    EXPECT_EQ(outcome.value->Output.find(secret), std::string::npos) << secret;
  }
}

TEST(RequestAPITest, RequestCarriesWhatTheCallerGave) {
  loopbackHTTPServer server(routes);
  ASSERT_TRUE(server.ok());
  std::string url = "http://alice:s3cret@127.0.0.1:" + std::to_string(server.port()) +
                    "/echo?page=2&api_key=abc&b=%20x";
  auto outcome = requestAPI(
      base::background(),
      argsFrom(R"({"method": " post ", "url": )" + jsonText(url) +
               R"(, "body": "  {\"a\": 1}\n", "headers": {"content-type": "application/json",
                   "x-request-id": "r-1", "authorization-hint": "", "X-Token": "tok"}})"));
  base::Json result = resultOf(outcome);
  EXPECT_EQ(result["request"]["method"], "POST");
  EXPECT_EQ(result["request"]["url"], server.url("/echo?api_key=%5Bredacted%5D&b=+x&page=2"));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const recordedRequest& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/echo?page=2&api_key=abc&b=%20x");
  EXPECT_EQ(sent.body, R"({"a": 1})");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("X-Token"), "tok");
  // Header names go out in canonical form, an empty value included.
  std::vector<std::string> names;
  for (const auto& header : sent.headers) names.push_back(header.first);
  EXPECT_NE(std::find(names.begin(), names.end(), "X-Request-Id"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Authorization-Hint"), names.end());
  // User information travels as basic authentication: base64 of alice:s3cret.
  EXPECT_EQ(sent.header("Authorization"), "Basic YWxpY2U6czNjcmV0");
  // Nothing the caller did not ask for.
  EXPECT_FALSE(sent.hasHeader("Accept"));
  EXPECT_FALSE(sent.hasHeader("Expect"));
}

TEST(RequestAPITest, MethodsAreUpperCasedAndSentAsNamed) {
  loopbackHTTPServer server(routes);
  ASSERT_TRUE(server.ok());
  struct methodCase {
    std::string given;
    std::string sent;
  };
  const std::vector<methodCase> cases = {{"post", "POST"}, {"Put", "PUT"}, {"delete", "DELETE"},
                                         {"patch", "PATCH"}, {"", "GET"},    {"options", "OPTIONS"}};
  for (const auto& testCase : cases) {
    base::Json args = urlArgs(server.url("/m"));
    args["method"] = testCase.given;
    base::Json result = resultOf(requestAPI(base::background(), args));
    EXPECT_EQ(result["request"]["method"], testCase.sent) << testCase.given;
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(requests[i].method, cases[i].sent);
}

TEST(RequestAPITest, ErrorStatusIsAResult) {
  loopbackHTTPServer server(routes);
  ASSERT_TRUE(server.ok());
  base::Json result = resultOf(requestAPI(base::background(), urlArgs(server.url("/missing"))));
  EXPECT_EQ(result["status_code"], 404);
  EXPECT_EQ(result["status"], "404 Not Found");
  EXPECT_EQ(result["body"], "no such thing");
}

TEST(RequestAPITest, RedirectsFollowedTenTimesButNotEleven) {
  loopbackHTTPServer server(routes);
  ASSERT_TRUE(server.ok());
  base::Json result = resultOf(requestAPI(base::background(), urlArgs(server.url("/redirect/10"))));
  EXPECT_EQ(result["status_code"], 200);
  EXPECT_EQ(result["body"], "done");
  // Headers are the final response's only.
  EXPECT_FALSE(result["headers"].contains("X-Hop"));
  EXPECT_FALSE(result["headers"].contains("Set-Cookie"));
  EXPECT_EQ(result["request"]["url"], server.url("/redirect/10"));
  EXPECT_EQ(server.requests().size(), 11u);

  std::string err = errorOf(requestAPI(base::background(), urlArgs(server.url("/redirect/11"))));
  EXPECT_EQ(err, "Get \"" + server.url("/redirect/11") + "\": stopped after 10 redirects");
}

TEST(RequestAPITest, RedirectsRewriteTheMethodAsHTTPClientsDo) {
  struct redirectCase {
    std::string method;
    int code;
    std::string nextMethod;
    std::string nextBody;
  };
  const std::vector<redirectCase> cases = {
      {"PUT", 303, "GET", ""},          {"POST", 302, "GET", ""},         {"DELETE", 301, "GET", ""},
      {"PUT", 307, "PUT", "payload"},   {"POST", 308, "POST", "payload"}, {"HEAD", 302, "HEAD", ""},
      {"DELETE", 307, "DELETE", "payload"},
  };
  for (const auto& testCase : cases) {
    loopbackHTTPServer server([&](const recordedRequest& request, serverConnection& connection) {
      if (request.target == "/from") {
        connection.send(httpResponse(testCase.code, "Redirect", "", {"Location: /to"}));
      } else {
        connection.send(httpResponse(200, "OK", ""));
      }
    });
    ASSERT_TRUE(server.ok());
    base::Json args = urlArgs(server.url("/from"));
    args["method"] = testCase.method;
    args["body"] = "payload";
    EXPECT_EQ(resultOf(requestAPI(base::background(), args))["status_code"], 200);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << testCase.method << " " << testCase.code;
    EXPECT_EQ(requests[1].target, "/to");
    EXPECT_EQ(requests[1].method, testCase.nextMethod) << testCase.method << " " << testCase.code;
    EXPECT_EQ(requests[1].body, testCase.nextBody) << testCase.method << " " << testCase.code;
  }
}

TEST(RequestAPITest, CredentialsStayWithTheOriginalHost) {
  loopbackHTTPServer other([](const recordedRequest&, serverConnection& connection) {
    connection.send(httpResponse(200, "OK", "elsewhere"));
  });
  ASSERT_TRUE(other.ok());
  loopbackHTTPServer origin([&](const recordedRequest& request, serverConnection& connection) {
    std::string location = request.target == "/away" ? other.url("/landing") : "/landing";
    if (request.target == "/landing") {
      connection.send(httpResponse(200, "OK", "home"));
    } else {
      connection.send(httpResponse(302, "Found", "", {"Location: " + location}));
    }
  });
  ASSERT_TRUE(origin.ok());
  const std::string headers =
      R"({"Authorization": "Bearer t", "Cookie": "c=1", "X-Api-Key": "k", "X-Trace": "keep", "Host": "origin.test"})";
  for (const char* path : {"/stay", "/away"}) {
    auto outcome = requestAPI(base::background(),
                              argsFrom(R"({"url": )" + jsonText(origin.url(path)) + R"(, "headers": )" + headers + "}"));
    EXPECT_EQ(resultOf(outcome)["status_code"], 200) << path;
  }
  auto stayed = origin.requests();
  ASSERT_EQ(stayed.size(), 3u);  // /stay, /landing, /away
  EXPECT_EQ(stayed[1].header("Authorization"), "Bearer t");
  EXPECT_EQ(stayed[1].header("X-Api-Key"), "k");
  EXPECT_EQ(stayed[1].header("Host"), "origin.test");
  auto moved = other.requests();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].header("X-Trace"), "keep");
  EXPECT_EQ(moved[0].header("Host"), "127.0.0.1:" + std::to_string(other.port()));
  for (const char* name : {"Authorization", "Cookie", "X-Api-Key"}) {
    EXPECT_FALSE(moved[0].hasHeader(name)) << name;
  }
}

TEST(RequestAPITest, RedirectBodyIsNotRead) {
  constexpr uint64_t offered = uint64_t{1} << 30;
  std::atomic<uint64_t> delivered{0};
  {
    loopbackHTTPServer server([&](const recordedRequest& request, serverConnection& connection) {
      if (request.target == "/final") {
        connection.send(httpResponse(200, "OK", "arrived"));
        return;
      }
      std::string head = "HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: " + std::to_string(offered) +
                         "\r\n\r\n";
      if (!connection.send(head)) return;
      std::string chunk(1 << 16, 'r');
      uint64_t start = connection.bytesSent();
      while (connection.bytesSent() - start < offered && connection.send(chunk)) {
      }
      delivered = connection.bytesSent() - start;
    });
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(resultOf(requestAPI(base::background(), urlArgs(server.url("/start"))))["body"], "arrived");
  }
  EXPECT_LT(delivered.load(), offered);
}

TEST(RequestAPITest, RedirectToAnotherSchemeFails) {
  loopbackHTTPServer server([](const recordedRequest&, serverConnection& connection) {
    connection.send(httpResponse(302, "Found", "", {"Location: ftp://127.0.0.1/file"}));
  });
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(errorOf(requestAPI(base::background(), urlArgs(server.url("/")))),
            "Get \"" + server.url("/") + "\": unsupported protocol scheme \"ftp\"");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(RequestAPITest, InterimResponseHeadersAreNotShown) {
  loopbackHTTPServer server(routes);
  ASSERT_TRUE(server.ok());
  base::Json result = resultOf(requestAPI(base::background(), urlArgs(server.url("/interim"))));
  EXPECT_EQ(result["status"], "200 OK");
  EXPECT_EQ(result["body"], "final");
  EXPECT_TRUE(result["headers"].contains("X-Final"));
  EXPECT_FALSE(result["headers"].contains("X-Interim"));
}

TEST(RequestAPITest, BodyIsCutAtTheCap) {
  struct capCase {
    int64_t cap;
    std::string body;
    bool chunked;  // sent without a length, ending at the close
    bool truncated;
  };
  const std::vector<capCase> cases = {
      {5, "abcde", false, false}, {5, "abcdef", false, true},  {1, "ab", false, true},
      {5, "abcde", true, false},  {5, "abcdefgh", true, true}, {1, "", false, false},
  };
  for (const auto& testCase : cases) {
    loopbackHTTPServer server([&](const recordedRequest&, serverConnection& connection) {
      if (testCase.chunked) {
        connection.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + testCase.body);
      } else {
        connection.send(httpResponse(200, "OK", testCase.body));
      }
    });
    ASSERT_TRUE(server.ok());
    base::Json args = urlArgs(server.url("/body"));
    args["max_body_bytes"] = static_cast<double>(testCase.cap);
    base::Json result = resultOf(requestAPI(base::background(), args));
    std::string shown = testCase.body.substr(0, static_cast<size_t>(testCase.cap));
    EXPECT_EQ(result["body"], shown) << testCase.body;
    EXPECT_EQ(result["body_bytes"], shown.size()) << testCase.body;
    EXPECT_EQ(result["truncated"], testCase.truncated) << testCase.body;
  }
}

TEST(RequestAPITest, HugeBodyIsNotReadPastTheCap) {
  // The server offers far more than any socket buffer holds; a client that
  // stops after cap+1 bytes leaves it unable to send the rest.
  constexpr uint64_t offered = uint64_t{1} << 30;
  std::atomic<uint64_t> delivered{0};
  {
    loopbackHTTPServer server([&](const recordedRequest&, serverConnection& connection) {
      if (!connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(offered) + "\r\n\r\n")) return;
      std::string chunk(1 << 16, 'x');
      uint64_t header = connection.bytesSent();
      while (connection.bytesSent() - header < offered && connection.send(chunk)) {
      }
      delivered = connection.bytesSent() - header;
    });
    ASSERT_TRUE(server.ok());
    base::Json args = urlArgs(server.url("/huge"));
    args["max_body_bytes"] = 1024.0;
    base::Json result = resultOf(requestAPI(base::background(), args));
    EXPECT_EQ(result["body_bytes"], 1024);
    EXPECT_EQ(result["truncated"], true);
    EXPECT_EQ(result["body"], std::string(1024, 'x'));
  }  // joins the handler, which ends when the client has gone
  EXPECT_LT(delivered.load(), offered);
}

TEST(RequestAPITest, InvalidUTF8BodyStillGivesValidJSON) {
  loopbackHTTPServer server(routes);
  ASSERT_TRUE(server.ok());
  auto outcome = requestAPI(base::background(), urlArgs(server.url("/bad-utf8")));
  base::Json result = resultOf(outcome);
  EXPECT_EQ(result["body_bytes"], 7);
  ASSERT_TRUE(outcome.value.has_value());
  auto reparsed = base::parseJson(outcome.value->Output);
  ASSERT_TRUE(reparsed.ok()) << reparsed.error().text();
  EXPECT_EQ((*reparsed)["body"], "\xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD");
}

TEST(RequestAPITest, ArgumentsOutsideTheirRangesFail) {
  struct argumentCase {
    std::string args;  // JSON text
    std::string error;
  };
  const std::string urlError = "url must be an absolute http or https URL";
  const std::string timeoutError = "timeout_seconds must be between 1 and 300";
  const std::string capError = "max_body_bytes must be between 1 and 16777216";
  const std::vector<argumentCase> cases = {
      {R"({})", urlError},
      {R"({"url": "ftp://127.0.0.1/file"})", urlError},
      {R"({"url": "/bare/path"})", urlError},
      {R"({"url": "127.0.0.1:8080/x"})", urlError},
      {R"({"url": "//127.0.0.1/x"})", urlError},
      {R"({"url": "http:///x"})", urlError},
      {R"({"url": "http:relative"})", urlError},
      {R"({"url": "http://[::1/x"})", urlError},
      {R"({"url": "http://127.0.0.1:port/"})", urlError},
      {R"({"url": "http://exa mple.com/"})", urlError},
      {R"({"url": "http://127.0.0.1/a\nb"})", urlError},
      {R"({"url": "http://127.0.0.1/%zz"})", urlError},
      {R"({"url": "http://%41/"})", urlError},
      {R"({"url": 42})", urlError},
      {R"({"url": "http://127.0.0.1/", "timeout_seconds": 0})", timeoutError},
      {R"({"url": "http://127.0.0.1/", "timeout_seconds": 301})", timeoutError},
      {R"({"url": "http://127.0.0.1/", "timeout_seconds": "-5"})", timeoutError},
      {R"({"url": "http://127.0.0.1/", "max_body_bytes": 0})", capError},
      {R"({"url": "http://127.0.0.1/", "max_body_bytes": 16777217})", capError},
      {R"({"url": "http://127.0.0.1/", "method": "GE T"})", "invalid method \"GE T\""},
      {R"({"url": "http://127.0.0.1/", "headers": {"X-Count": 5}})", "header X-Count must be a string"},
      {R"({"url": "http://127.0.0.1/", "headers": {"a": "ok", "x-flag": true}})", "header x-flag must be a string"},
      {R"({"url": "http://127.0.0.1/", "headers": {"X-Null": null}})", "header X-Null must be a string"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(errorOf(requestAPI(base::background(), argsFrom(testCase.args))), testCase.error) << testCase.args;
  }
}

TEST(RequestAPITest, BoundaryArgumentsAreAccepted) {
  loopbackHTTPServer server(routes);
  ASSERT_TRUE(server.ok());
  const std::vector<std::string> extras = {
      R"("timeout_seconds": 300)", R"("timeout_seconds": 1)", R"("max_body_bytes": 16777216)",
      R"("max_body_bytes": 1)", R"("timeout_seconds": "12")", R"("headers": "not an object")",
  };
  for (const auto& extra : extras) {
    auto outcome = requestAPI(base::background(), argsFrom(R"({"url": )" + jsonText(server.url("/ok")) + ", " + extra + "}"));
    EXPECT_FALSE(outcome.error) << extra << ": " << outcome.error.text();
  }
  // The scheme is compared in lower case.
  std::string upper = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/ok";
  EXPECT_EQ(resultOf(requestAPI(base::background(), urlArgs(upper)))["request"]["url"], server.url("/ok"));
}

TEST(RequestAPITest, UnsafeHeadersAreRefusedBeforeSending) {
  loopbackHTTPServer server(routes);
  ASSERT_TRUE(server.ok());
  struct headerCase {
    std::string headers;  // JSON object text
    std::string error;
  };
  const std::vector<headerCase> cases = {
      {R"({"X-Evil": "a\r\nInjected: yes"})", "invalid header field value for \"X-Evil\""},
      {R"({"Bad Name": "v"})", "invalid header field name \"Bad Name\""},
      {R"({"": "v"})", "invalid header field name \"\""},
  };
  for (const auto& testCase : cases) {
    std::string err = errorOf(requestAPI(
        base::background(), argsFrom(R"({"url": )" + jsonText(server.url("/h")) + R"(, "headers": )" + testCase.headers + "}")));
    EXPECT_EQ(err, "Get \"" + server.url("/h") + "\": " + testCase.error);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(RequestAPITest, SilentServerIsBoundedByTimeout) {
  loopbackHTTPServer server([](const recordedRequest&, serverConnection& connection) { connection.waitForPeerClose(); });
  ASSERT_TRUE(server.ok());
  base::Json args = urlArgs(server.url("/hang?token=t"));
  args["timeout_seconds"] = 1.0;
  auto outcome = requestAPI(base::background(), args);
  EXPECT_EQ(errorOf(outcome), "Get \"" + server.url("/hang?token=%5Bredacted%5D") + "\": context deadline exceeded");
  EXPECT_TRUE(outcome.error.is(base::ErrorKind::deadlineExceeded));
}

TEST(RequestAPITest, RefusedConnectionFails) {
  uint16_t port = testing::closedPort();
  ASSERT_NE(port, 0);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::string err = errorOf(requestAPI(base::background(), urlArgs(url)));
  EXPECT_EQ(err.rfind("Get \"" + url + "\": ", 0), 0u) << err;
  EXPECT_GT(err.size(), url.size() + 8);
}

TEST(RequestAPITest, CancellationAbortsTheTransfer) {
  // The server holds the request open until the client hangs up.
  eventFlag peerClosed;
  loopbackHTTPServer server([&](const recordedRequest&, serverConnection& connection) {
    if (connection.waitForPeerClose()) peerClosed.set();
  });
  ASSERT_TRUE(server.ok());
  base::CancelableContext cancelable = base::withCancel(base::background());
  std::thread canceler([&] {
    if (server.waitForRequests(1, std::chrono::seconds(60))) cancelable.cancel();
  });
  auto outcome = requestAPI(cancelable.ctx, urlArgs(server.url("/slow")));
  canceler.join();
  EXPECT_EQ(errorOf(outcome), "Get \"" + server.url("/slow") + "\": context canceled");
  EXPECT_TRUE(outcome.error.is(base::ErrorKind::canceled));
  // The abort closed the connection; the server did not have to.
  EXPECT_TRUE(peerClosed.waitFor(std::chrono::seconds(60)));
}

TEST(RequestAPITest, LoopbackServicesBypassEnvironmentProxies) {
  loopbackHTTPServer server(routes);
  ASSERT_TRUE(server.ok());
  // A proxy nobody listens on: going through it would fail.
  std::string deadProxy = "http://127.0.0.1:" + std::to_string(testing::closedPort());
  ::setenv("http_proxy", deadProxy.c_str(), 1);
  auto direct = requestAPI(base::background(), urlArgs(server.url("/ok")));
  auto named = requestAPI(base::background(),
                          urlArgs("http://localhost:" + std::to_string(server.port()) + "/ok"));
  ::unsetenv("http_proxy");
  EXPECT_EQ(resultOf(direct)["status_code"], 200);
  EXPECT_EQ(resultOf(named)["status_code"], 200);
}

TEST(RequestAPITest, EndedContextSendsNothing) {
  loopbackHTTPServer server(routes);
  ASSERT_TRUE(server.ok());
  base::CancelableContext cancelable = base::withCancel(base::background());
  cancelable.cancel();
  auto outcome = requestAPI(cancelable.ctx, urlArgs(server.url("/x")));
  EXPECT_TRUE(outcome.error.is(base::ErrorKind::canceled));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace devtools
