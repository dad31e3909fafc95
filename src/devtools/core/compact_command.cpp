// compactCommand: one readable line for a command.
#include "devtools/core/command_runner.h"

#include "base/log.h"

namespace devtools {

std::string compactCommand(const std::string& program, const std::vector<std::string>& args) {
  std::string out;
  bool first = true;
  auto add = [&out, &first](const std::string& element) {
    if (!first) out.push_back(' ');
    first = false;
    if (element.find_first_of(" \t\n\"") != std::string::npos) {
      out += base::quote(element);
    } else {
      out += element;
    }
  };
  add(program);
  for (const std::string& arg : args) add(arg);
  return out;
}

}  // namespace devtools
