// Start-up baseline: a C++ program that only writes one bus frame (a hello
// request like the application's) to standard output and exits.
#include <unistd.h>

#include <cstdint>
#include <string>

int main() {
  const std::string body =
      R"({"jsonrpc":"2.0","id":"00000000-0000-4000-8000-000000000000","kind":"REQUEST","method":"system.hello",)"
      R"("params":{"caps_want":["tool.register"],"name":"x","plugin_id":"x","protocol_version":1},"flags":{},"meta":{}})";
  auto n = static_cast<uint32_t>(body.size());
  std::string frame = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
  frame += body;
  return ::write(1, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size()) ? 0 : 1;
}
