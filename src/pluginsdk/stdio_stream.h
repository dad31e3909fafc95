// The standard-stream adapter: reads standard input, writes standard output,
// and its close leaves both open (the host owns them). Reading can still be
// interrupted so that serving ends when its outer context does.
#pragma once

#include "pluginbus/byte_stream.h"

namespace pluginsdk {

class StdioStream final : public pluginbus::ByteStream {
 public:
  StdioStream() : fds_(0, 1, false) {}
  base::Result<size_t> read(char* buf, size_t len) override { return fds_.read(buf, len); }
  base::Error write(const char* buf, size_t len) override { return fds_.write(buf, len); }
  base::Error close() override { return {}; }
  void interruptRead() override { fds_.interruptRead(); }

 private:
  pluginbus::FdStream fds_;
};

}  // namespace pluginsdk
