// The threads that read the client's input and run its calls. Every idle
// thread waits on one epoll set; the input is armed one-shot, so one thread
// at a time takes what has arrived, handles it in order and re-arms. A
// tools/call runs on the thread that read it, so the call reaches the plug-in
// without a hand-off to another thread; meanwhile an idle thread (started
// when there is none) waits on the input, so a cancellation is still read.
// A sequential client therefore costs one wake-up per call on this side.
//
// Threading: serve() runs on the owner's thread, which becomes the first
// reader; join() waits for every thread, after the server's calls have been
// finished. `mu_` guards the thread list and counts only; `readMu_` is held
// while taking and handling lines, never while a call runs.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "mcp/line_reader.h"
#include "mcp/mcp_server.h"

namespace mcp {

class ServingPool {
 public:
  // Neither is owned; both outlive the pool.
  ServingPool(LineReader& reader, McpServer& server);
  // Joins what is left.
  ~ServingPool();
  ServingPool(const ServingPool&) = delete;
  ServingPool& operator=(const ServingPool&) = delete;

  // Serves until the input ends or the reader is interrupted; returns then,
  // while calls may still be running on pool threads.
  void serve();

  // Waits for every pool thread (their calls end first).
  void join();

 private:
  // One thread's life: wait, take input, run a call, wait again.
  void work();
  // Keeps one thread waiting on the input while this one runs a call.
  void ensureIdleReader();
  void rearmInput();
  void markEnded();

  LineReader& reader_;
  McpServer& server_;
  int epollFd_;

  std::mutex readMu_;  // held by the thread taking input

  std::mutex mu_;
  std::condition_variable endedCv_;
  std::vector<std::thread> threads_;
  int idle_ = 0;  // threads waiting on the input, or about to
  bool ended_ = false;
};

}  // namespace mcp
