// Byte streams the bus runs over: a pair of file descriptors (standard
// input/output, pipes, sockets) with a close that wakes a blocked reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "base/error.h"
#include "base/result.h"

namespace pluginbus {

// A bidirectional byte stream. `read` returns 0 bytes only at end of input
// (reported as an error of kind endOfInput); `write` writes everything or
// fails. One reader and any number of writers (serialised by the caller) may
// use it at once; `close` may be called from any thread and makes a blocked
// `read` return.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual base::Result<size_t> read(char* buf, size_t len) = 0;
  virtual base::Error write(const char* buf, size_t len) = 0;
  virtual base::Error close() = 0;
  // Makes a blocked or later `read` fail without closing anything else.
  virtual void interruptRead() { close().ignore(); }
};

// The error a read returns at the plain end of input.
const base::Error& endOfInputError();  // "EOF"
// The error a read inside a unit returns when input ends.
const base::Error& unexpectedEndOfInputError();  // "unexpected EOF"

// Stream over a read descriptor and a write descriptor (they may be the same
// socket). With `owned`, the descriptors are closed by `close` (a descriptor
// shared by both directions is closed once).
class FdStream final : public ByteStream {
 public:
  FdStream(int readFd, int writeFd, bool owned);
  ~FdStream() override;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  base::Result<size_t> read(char* buf, size_t len) override;
  base::Error write(const char* buf, size_t len) override;
  base::Error close() override;
  void interruptRead() override;

 private:
  int readFd_;
  int writeFd_;
  bool owned_;
  bool writeIsSocket_ = false;
  int wakeFd_;  // eventfd signalled by close so a blocked read returns
  std::atomic<bool> closed_{false};
  std::atomic<bool> readInterrupted_{false};
  std::mutex readMu_;   // held by read while it uses readFd_
  std::mutex writeMu_;  // held by write while it uses writeFd_
};

// A connected pair of stream sockets (AF_UNIX socketpair), both ends owned.
base::Result<std::pair<std::unique_ptr<FdStream>, std::unique_ptr<FdStream>>> socketPairStreams();

// A two-pipe duplex: what one end writes the other reads, both ends owned.
base::Result<std::pair<std::unique_ptr<FdStream>, std::unique_ptr<FdStream>>> pipePairStreams();

}  // namespace pluginbus
