// How Python's compiler checks many files in one run without writing
// anything: an isolated interpreter (-I: neither the working directory nor
// the environment decides what it imports, so no module of the project
// runs) that writes no bytecode (-B) compiles each file's bytes in memory
// and prints every syntax error the way py_compile does, as a traceback
// block that pythonCompileOutput reads.
#pragma once

#include <string>
#include <vector>

namespace devtools {

// The interpreter's arguments for the files. It exits 1 when a file does
// not compile and 2 when one could not be read (saying which on standard
// error); a file that vanished, or is no regular file by the time it is
// opened, is passed over.
std::vector<std::string> pythonCompileArguments(const std::vector<std::string>& files);

}  // namespace devtools
