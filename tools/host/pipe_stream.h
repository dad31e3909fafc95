// The bus stream to a plug-in process: reads its standard output, writes its
// standard input. Unlike a plain descriptor pair, the writing half can be
// closed on its own (the plug-in's end of input) while reading goes on, and
// closing never waits for a write stuck on a full pipe.
#pragma once

#include <mutex>

#include "pluginbus/byte_stream.h"

namespace host {

class PipeStream final : public pluginbus::ByteStream {
 public:
  // Owns both descriptors.
  PipeStream(int readFd, int writeFd);
  ~PipeStream() override;
  PipeStream(const PipeStream&) = delete;
  PipeStream& operator=(const PipeStream&) = delete;

  base::Result<size_t> read(char* buf, size_t len) override;
  // Fails with a connection-closed error once the writing half is closed.
  base::Error write(const char* buf, size_t len) override;
  // Closes both halves; a blocked read returns.
  base::Error close() override;
  void interruptRead() override { reader_.interruptRead(); }

  // Closes the writing half: the plug-in sees the end of its input. A write
  // blocked at that moment fails at once.
  void closeWrite();

 private:
  pluginbus::FdStream reader_;
  std::mutex writeMu_;  // held by a writer for its whole write
  int writeFd_;         // under writeMu_; -1 once closed
  int wakeFd_;          // eventfd that releases a blocked writer
};

}  // namespace host
