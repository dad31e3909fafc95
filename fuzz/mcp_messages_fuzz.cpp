// The MCP server's side of the client's stream, fed whatever the fuzzer
// makes: the bytes go through a socket in uneven packets to the line reader,
// every line it yields is checked against a plain reading of the same bytes
// and handed to the server, and every line the server writes must be one
// well-formed JSON-RPC message. The plug-in behind the server is scripted
// by the calls' own arguments and answers at once ("result", "error",
// "perceive"), or holds a call ("hold") until it is given up. Each input
// also goes to the oversized-message inspector, as head and tail.
//
// The first byte sets the reader's line limit and the packet sizes, the
// second the output budget; the rest is the stream.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/log.h"
#include "mcp/json_rpc.h"
#include "mcp/line_reader.h"
#include "mcp/mcp_server.h"
#include "mcp/oversized_message.h"
#include "mcp/tool_backend.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

const base::Json* memberIn(const base::Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A plug-in whose answers are written in the calls' arguments.
class ScriptedPlugin final : public mcp::ToolBackend {
 public:
  mcp::McpServer* server = nullptr;

  mcp::AbandonFunc startTool(const std::string& /*name*/, const base::Json& args, mcp::ToolAnswer onAnswer) override {
    if (const base::Json* perception = memberIn(args, "perceive"); perception != nullptr && server != nullptr) {
      server->notifyPerception(*perception);
    }
    if (const base::Json* gone = memberIn(args, "gone"); gone != nullptr && gone->is_string()) {
      std::lock_guard lock(mu_);
      gone_ = base::Error::make(gone->get<std::string>(), base::ErrorKind::connectionClosed);
    }
    if (const base::Json* hold = memberIn(args, "hold"); hold != nullptr && *hold == true) {
      std::lock_guard lock(mu_);
      const int key = next_++;
      held_.emplace(key, std::move(onAnswer));
      return [this, key](const base::Error& why) {
        mcp::ToolAnswer waiting;
        {
          std::lock_guard lock(mu_);
          auto it = held_.find(key);
          if (it == held_.end()) return;
          waiting = std::move(it->second);
          held_.erase(it);
        }
        waiting({base::Json(), why});
      };
    }
    host::CallOutcome out;
    if (const base::Json* error = memberIn(args, "error"); error != nullptr && error->is_string()) {
      out.error = base::Error::make(error->get<std::string>());
    } else if (const base::Json* result = memberIn(args, "result"); result != nullptr) {
      out.result = *result;
    } else {
      out.result = base::Json::object({{"success", true}, {"output", "ok"}, {"data", args}});
    }
    onAnswer(std::move(out));
    return [](const base::Error&) {};
  }

  // Shows the snapshot and then those listed in its "then", as long as the
  // call lasts; ends with the last, or with an error when "fail" says so.
  base::WithError<base::Json> followJob(const base::ContextPtr& ctx, base::Json snapshot,
                                        const mcp::SnapshotObserver& onSnapshot) override {
    onSnapshot(snapshot);
    const base::Json* then = memberIn(snapshot, "then");
    const base::Json following = then != nullptr && then->is_array() ? *then : base::Json::array();
    for (const base::Json& next : following) {
      if (ctx->done()) return {snapshot, ctx->err()};
      snapshot = next;
      onSnapshot(snapshot);
    }
    if (const base::Json* fail = memberIn(snapshot, "fail"); fail != nullptr && fail->is_string()) {
      return {snapshot, base::Error::make(fail->get<std::string>())};
    }
    return {snapshot, {}};
  }

  void cancelJob(const std::string& /*jobID*/) override {}

  base::Error gone() const override {
    std::lock_guard lock(mu_);
    return gone_;
  }

  size_t held() const {
    std::lock_guard lock(mu_);
    return held_.size();
  }

 private:
  mutable std::mutex mu_;
  std::map<int, mcp::ToolAnswer> held_;
  int next_ = 0;
  base::Error gone_;
};

// What the reader must make of the stream: its lines, blank ones left out
// unless too long, one carriage return before each line end dropped.
struct ExpectedLine {
  std::string_view text;
  bool oversized;
};

std::vector<ExpectedLine> expectedLines(std::string_view stream, size_t maxLine) {
  std::vector<ExpectedLine> lines;
  while (!stream.empty()) {
    const size_t nl = stream.find('\n');
    std::string_view line = stream.substr(0, nl);
    stream.remove_prefix(nl == std::string_view::npos ? stream.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool oversized = line.size() > maxLine;
    const bool blank = line.find_first_not_of(" \t\r") == std::string_view::npos;
    if (oversized || !blank) lines.push_back({line, oversized});
  }
  return lines;
}

void checkLine(const mcp::InputLine& got, const ExpectedLine& want) {
  check(got.bytes == want.text.size());
  check(got.oversized == want.oversized);
  if (!want.oversized) {
    check(got.text == want.text && got.tail.empty());
    return;
  }
  const size_t edge = mcp::LineReader::keptEdgeBytes;
  check(got.text == want.text.substr(0, edge));
  check(got.tail == want.text.substr(want.text.size() - std::min(edge, want.text.size())));
}

// Every line written is one compact JSON-RPC message: an answer with an id
// and exactly one of result and error, or a notification. True for answers.
bool checkWritten(const std::string& line) {
  const auto check = [&line](bool holds) {
    if (holds) return;
    std::fprintf(stderr, "bad line written: %s\n", line.c_str());
    std::abort();
  };
  // One answer: a result or an error, with its id.
  const auto checkAnswer = [&check](const base::Json& msg) {
    check(msg.is_object() && msg.value("jsonrpc", "") == "2.0" && !msg.contains("method"));
    check(msg.contains("id") && (msg["id"].is_null() || msg["id"].is_string() || msg["id"].is_number()));
    check(msg.contains("result") != msg.contains("error"));
    // The parser reads every number as a double.
    if (msg.contains("error")) {
      const base::Json& code = msg["error"]["code"];
      check(code.is_number() && code.get<double>() == static_cast<double>(static_cast<int>(code.get<double>())));
      check(msg["error"]["message"].is_string());
    }
  };
  check(line.find('\n') == std::string::npos);
  auto parsed = base::parseJson(line);
  check(parsed.ok());
  const base::Json& msg = *parsed;
  // A batch's answers, all in one line.
  if (msg.is_array()) {
    check(!msg.empty());
    for (const base::Json& answer : msg) checkAnswer(answer);
    return true;
  }
  check(msg.is_object() && msg.value("jsonrpc", "") == "2.0");
  if (msg.contains("method")) {
    check(msg["method"].is_string() && !msg.contains("id"));
    return false;
  }
  checkAnswer(msg);
  return true;
}

const std::vector<base::Json>& toolRecords() {
  static const std::vector<base::Json> tools = {
      base::Json::parse(R"({"name":"run_utility","description":"d","inputSchema":{"type":"object"}})"),
      base::Json::parse(R"({"name":"manage_job","description":"d","inputSchema":{"type":"object"}})"),
  };
  return tools;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Every record is formatted, none is written.
  base::setLogLevel(base::LogLevel::debug);
  base::setLogSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t maxLine = 8 + static_cast<size_t>(data[0] & 0x3f) * 64;
  const size_t packetSpread = 1 + static_cast<size_t>(data[0] >> 6) * 700;
  const size_t outputBudget = 32 + static_cast<size_t>(data[1]) * 16;
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

  // The inspector on its own: the stream's halves as a long line's edges.
  const mcp::OversizedMessage seen = mcp::inspectOversized(stream.substr(0, stream.size() / 2 + 1), stream);
  if (seen.id) check(mcp::isIdValue(*seen.id));

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  int buffer = 4 * 1024 * 1024;
  (void)::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  // At most 64 packets of uneven sizes, so lines and line ends arrive split.
  size_t pos = 0;
  for (int packet = 0; pos < stream.size(); ++packet) {
    size_t len = packet == 63 ? stream.size() - pos : 1 + (pos * 7919 + 13) % packetSpread;
    len = std::min(len, stream.size() - pos);
    if (::send(fds[1], stream.data() + pos, len, MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(len)) break;
    pos += len;
  }
  ::close(fds[1]);
  const std::vector<ExpectedLine> expected = expectedLines(stream.substr(0, pos), maxLine);

  ScriptedPlugin plugin;
  std::mutex outMu;
  size_t answers = 0;
  {
    mcp::ServerSettings settings;
    settings.version = "0.0.0-fuzz";
    settings.maxOutputBytes = outputBudget;
    settings.maxLineBytes = maxLine;
    mcp::McpServer server(settings, toolRecords(), plugin, [&](const std::string& line) {
      if (!checkWritten(line)) return;
      std::lock_guard lock(outMu);
      ++answers;
    });
    plugin.server = &server;
    mcp::LineReader reader(fds[0], maxLine);
    mcp::InputLine line;
    size_t read = 0;
    while (reader.next(line) == mcp::LineReader::Status::line) {
      check(read < expected.size());
      checkLine(line, expected[read++]);
      server.handle(line);
    }
    check(read == expected.size());
    // Ending the server gives up every call still held.
    plugin.server = nullptr;
  }
  ::close(fds[0]);
  check(plugin.held() == 0);
  // No line is answered twice.
  check(answers <= expected.size());
  return 0;
}
