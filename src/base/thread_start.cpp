// Starting a thread, with the system's refusal as an error value.
#include "base/thread_start.h"

#include <system_error>

namespace base {

Result<std::thread> startThread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return errorf("start a thread: {}", e.code().message());
  }
}

}  // namespace base
